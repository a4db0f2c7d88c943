// The context menus of the trees and the file list, built from the language pack: the first
// submenu of a menu resource, each command sent to the window that shows the menu.
#pragma once

#include <QMenu>
#include <cstdint>
#include <functional>
#include <memory>

namespace mendora::app {

// Null when the pack has no such menu. Each action carries its command id as data; a chosen
// command runs on parent's thread once the menu is gone.
std::unique_ptr<QMenu> PackContextMenu(std::uint32_t menuId, QWidget* parent,
                                       const std::function<void(std::uint32_t)>& onCommand);

// The action of a command in menu or its submenus; null when it has none.
QAction* FindCommand(const QMenu& menu, std::uint32_t id);

}  // namespace mendora::app
