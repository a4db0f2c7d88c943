// The language of the desktop program: the code byte in "mvcrp.dll" next to the executable and
// the pack it chooses, a file of every text, menu and dialog label by resource id.
#pragma once

#include <QString>
#include <QVector>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace mendora::lang {

// Offset of the language code in the setting file.
inline constexpr qint64 kLanguageByteOffset = 219;
inline constexpr const char* kSettingFileName = "mvcrp.dll";

// The code stored in dir/"mvcrp.dll": 0 when the file cannot be opened or is too short.
std::uint8_t ReadLanguageCode(const QString& dir);
// Writes code at its offset in an existing dir/"mvcrp.dll" (never creating it); false when it
// cannot be opened for writing.
bool WriteLanguageCode(const QString& dir, std::uint8_t code);
// The folder where the user's own setting file lives: an installed copy's program folder is
// not the user's to write, so its language is kept in $XDG_CONFIG_HOME/mendora.
QString UserSettingDirectory();
// The language code in force: the user's setting file when there is one, else programDir's.
std::uint8_t CurrentLanguageCode(const QString& programDir);
// Stores the code where CurrentLanguageCode finds it: the user's setting file when there is
// one, else programDir's when that exists and can be written, else a new setting file in
// UserSettingDirectory(). False when none can be written.
bool StoreLanguageCode(const QString& programDir, std::uint8_t code);
// The pack file name for a code: 2 "MendoraMe.lang", 1 "MendoraMf.lang", else "MendoraMz.lang".
QString PackFileName(std::uint8_t code);

// One entry of a menu: a command, a separator (id 0) or a submenu.
struct MenuEntry {
  std::uint32_t id = 0;  // command id; 0 with no children: a separator
  QString text;          // the command's text, or the submenu's title
  QVector<MenuEntry> children;  // a submenu's entries
  bool IsSeparator() const { return id == 0 && children.isEmpty() && text.isEmpty(); }
};

// A dialog's title and the labels of its controls.
struct DialogTexts {
  QString title;
  std::map<std::uint32_t, QString> controls;
};

class LanguagePack {
 public:
  // Reads a pack file; nothing when it is missing or not a pack (error says why).
  static std::optional<LanguagePack> Load(const QString& path, QString* error = nullptr);

  // The pack the program runs with; set once at start.
  static const LanguagePack& Current();
  static void SetCurrent(LanguagePack pack);

  std::uint8_t code() const { return code_; }
  // The folder the pack was loaded from (its images lie beside it); empty for a pack not
  // loaded from a file.
  const QString& directory() const { return directory_; }
  // The language's own name for itself ("English", "Français", ...).
  const QString& language() const { return language_; }
  // The text of a string or command id; "#id" for an id the pack does not hold.
  QString Text(std::uint32_t id) const;
  bool Has(std::uint32_t id) const { return strings_.count(id) != 0; }
  // The top entries of a menu (each a submenu); empty for an unknown id.
  QVector<MenuEntry> Menu(std::uint32_t id) const;
  DialogTexts Dialog(std::uint32_t id) const;

  // The ids the pack holds, in increasing order.
  std::vector<std::uint32_t> StringIds() const { return Keys(strings_); }
  std::vector<std::uint32_t> MenuIds() const { return Keys(menus_); }
  std::vector<std::uint32_t> DialogIds() const { return Keys(dialogs_); }

 private:
  template <typename Map>
  static std::vector<std::uint32_t> Keys(const Map& map) {
    std::vector<std::uint32_t> keys;
    keys.reserve(map.size());
    for (const auto& entry : map) keys.push_back(entry.first);
    return keys;
  }

  std::uint8_t code_ = 0;
  QString directory_;
  QString language_;
  std::map<std::uint32_t, QString> strings_;
  std::map<std::uint32_t, QVector<MenuEntry>> menus_;
  std::map<std::uint32_t, DialogTexts> dialogs_;
};

// Shorthand for LanguagePack::Current().Text(id).
inline QString Tr(std::uint32_t id) { return LanguagePack::Current().Text(id); }

// Gives the texts of the core's log lines (open and read errors, scan results, the RAID
// messages) those of pack, so that the workers report in the program's language. Call it once
// at start, before any worker runs; ids the pack lacks keep their English text.
void InstallCoreTexts(const LanguagePack& pack);

}  // namespace mendora::lang
