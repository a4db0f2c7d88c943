#include "app/main/context_menu.h"

#include "app/language/language_pack.h"

namespace mendora::app {

namespace {

void Fill(QMenu& menu, const QVector<lang::MenuEntry>& entries, QObject* receiver,
          const std::function<void(std::uint32_t)>& onCommand) {
  for (const lang::MenuEntry& entry : entries) {
    if (!entry.children.isEmpty()) {
      Fill(*menu.addMenu(entry.text), entry.children, receiver, onCommand);
    } else if (entry.id == 0) {
      menu.addSeparator();
    } else {
      QAction* action = menu.addAction(entry.text.isEmpty() ? lang::Tr(entry.id) : entry.text);
      action->setData(entry.id);
      const std::uint32_t id = entry.id;
      // Run once the menu is gone, so that a command's own dialogs do not open inside it.
      QObject::connect(
          action, &QAction::triggered, receiver, [onCommand, id] { onCommand(id); }, Qt::QueuedConnection);
    }
  }
}

}  // namespace

std::unique_ptr<QMenu> PackContextMenu(std::uint32_t menuId, QWidget* parent,
                                       const std::function<void(std::uint32_t)>& onCommand) {
  const QVector<lang::MenuEntry> menus = lang::LanguagePack::Current().Menu(menuId);
  if (menus.isEmpty()) return nullptr;
  auto menu = std::make_unique<QMenu>(parent);
  Fill(*menu, menus.front().children, parent, onCommand);
  return menu;
}

QAction* FindCommand(const QMenu& menu, std::uint32_t id) {
  for (QAction* action : menu.actions()) {
    if (QMenu* sub = action->menu()) {
      if (QAction* found = FindCommand(*sub, id)) return found;
    } else if (!action->isSeparator() && action->data().toUInt() == id) {
      return action;
    }
  }
  return nullptr;
}

}  // namespace mendora::app
