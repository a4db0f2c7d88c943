#include "app/language/language_pack.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>

#include <limits>
#include <string>
#include <utility>

#include "device/language_table.h"

namespace mendora::lang {

namespace {

constexpr const char* kFormatName = "mendora-language-pack";
constexpr int kFormatVersion = 1;

QString SettingFilePath(const QString& dir) { return QDir(dir).filePath(kSettingFileName); }

// Line and column (both from 1) of a byte offset into text.
QString Position(const QByteArray& text, int offset) {
  int line = 1;
  int column = 1;
  for (int i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++column;  // count characters, not the continuation bytes of UTF-8
    }
  }
  return QStringLiteral("line %1, column %2").arg(line).arg(column);
}

// Reads the parts of a pack, keeping the first fault it meets with the place it was met.
class PackReader {
 public:
  QString fault;  // empty while everything read is right

  bool Fail(const QString& where, const QString& what) {
    if (fault.isEmpty()) fault = where.isEmpty() ? what : where + QStringLiteral(": ") + what;
    return false;
  }

  // A resource id written as a JSON object key: decimal digits only.
  bool KeyId(const QString& key, const QString& where, std::uint32_t* id) {
    bool ok = !key.isEmpty() && key.size() <= 10;
    for (QChar c : key) ok = ok && c >= u'0' && c <= u'9';
    const qulonglong value = ok ? key.toULongLong(&ok) : 0;
    if (!ok || value > std::numeric_limits<std::uint32_t>::max()) {
      return Fail(where, QStringLiteral("\"%1\" is not a resource id (a decimal number)").arg(key));
    }
    *id = static_cast<std::uint32_t>(value);
    return true;
  }

  // A whole number of a JSON value within [low, high].
  bool Number(const QJsonValue& value, const QString& where, qint64 low, qint64 high, qint64* out) {
    const double d = value.toDouble();
    if (!value.isDouble() || d != static_cast<double>(static_cast<qint64>(d)) || d < low ||
        d > high) {
      return Fail(where,
                  QStringLiteral("expected a whole number from %1 to %2").arg(low).arg(high));
    }
    *out = static_cast<qint64>(d);
    return true;
  }

  bool Text(const QJsonValue& value, const QString& where, QString* out) {
    if (!value.isString()) return Fail(where, QStringLiteral("expected a text"));
    *out = value.toString();
    return true;
  }

  bool Object(const QJsonValue& value, const QString& where, QJsonObject* out) {
    if (!value.isObject()) return Fail(where, QStringLiteral("expected an object"));
    *out = value.toObject();
    return true;
  }

  // Only the named keys may appear: a misspelt key is a fault, not a silently missing part.
  bool OnlyKeys(const QJsonObject& object, const QString& where, const QStringList& keys) {
    for (auto it = object.begin(); it != object.end(); ++it) {
      if (!keys.contains(it.key())) {
        return Fail(where, QStringLiteral("unknown key \"%1\" (expected %2)")
                               .arg(it.key(), keys.join(QStringLiteral(", "))));
      }
    }
    return true;
  }

  // Calls read(id, value, place) for each entry of an object keyed by resource ids.
  template <typename Read>
  bool EachId(const QJsonValue& value, const QString& where, Read&& read) {
    QJsonObject object;
    if (!Object(value, where, &object)) return false;
    for (auto it = object.begin(); it != object.end(); ++it) {
      std::uint32_t id = 0;
      if (!KeyId(it.key(), where, &id) ||
          !read(id, it.value(), where + QLatin1Char('/') + it.key())) {
        return false;
      }
    }
    return true;
  }

  // {"id": text, ...}
  bool TextTable(const QJsonValue& value, const QString& where,
                 std::map<std::uint32_t, QString>* out) {
    return EachId(value, where,
                  [&](std::uint32_t id, const QJsonValue& text, const QString& place) {
                    return Text(text, place, &(*out)[id]);
                  });
  }

  // An entry of a menu: "-" (a separator), {"id": command[, "text": text]} or
  // {"text": title, "children": [...]}. A command without its own text takes the text of its
  // id from the strings.
  bool Entry(const QJsonValue& value, const QString& where,
             const std::map<std::uint32_t, QString>& strings, MenuEntry* out) {
    if (value.isString() && value.toString() == QStringLiteral("-")) {
      *out = MenuEntry{};
      return true;
    }
    QJsonObject object;
    if (!value.isObject()) {
      return Fail(where, QStringLiteral("expected \"-\" (a separator) or an object"));
    }
    object = value.toObject();
    if (!OnlyKeys(object, where,
                  {QStringLiteral("id"), QStringLiteral("text"), QStringLiteral("children")})) {
      return false;
    }
    if (object.contains(QStringLiteral("children"))) {
      if (object.contains(QStringLiteral("id"))) {
        return Fail(where, QStringLiteral("a submenu has no \"id\""));
      }
      if (!object.contains(QStringLiteral("text"))) {
        return Fail(where, QStringLiteral("a submenu needs a \"text\""));
      }
      return Submenu(object, where, strings, out);
    }
    if (!object.contains(QStringLiteral("id"))) {
      return Fail(where,
                  QStringLiteral("a command needs an \"id\" (or \"children\" for a submenu)"));
    }
    qint64 id = 0;
    if (!Number(object.value(QStringLiteral("id")), where + QStringLiteral("/id"), 1,
                std::numeric_limits<std::uint32_t>::max(), &id)) {
      return false;
    }
    out->id = static_cast<std::uint32_t>(id);
    out->children.clear();
    if (object.contains(QStringLiteral("text"))) {
      return Text(object.value(QStringLiteral("text")), where + QStringLiteral("/text"),
                  &out->text);
    }
    const auto text = strings.find(out->id);
    if (text == strings.end()) {
      return Fail(where,
                  QStringLiteral("command %1 has no text (neither its own nor in \"strings\")")
                      .arg(out->id));
    }
    out->text = text->second;
    return true;
  }

  bool Submenu(const QJsonObject& object, const QString& where,
               const std::map<std::uint32_t, QString>& strings, MenuEntry* out) {
    out->id = 0;
    if (!Text(object.value(QStringLiteral("text")), where + QStringLiteral("/text"), &out->text)) {
      return false;
    }
    if (out->text.isEmpty()) return Fail(where, QStringLiteral("a submenu needs a title"));
    const QString place = where + QStringLiteral("/children");
    if (!Entries(object.value(QStringLiteral("children")), place, strings, &out->children)) {
      return false;
    }
    if (out->children.isEmpty()) return Fail(place, QStringLiteral("a submenu needs entries"));
    return true;
  }

  bool Entries(const QJsonValue& value, const QString& where,
               const std::map<std::uint32_t, QString>& strings, QVector<MenuEntry>* out) {
    if (!value.isArray()) return Fail(where, QStringLiteral("expected a list of entries"));
    const QJsonArray array = value.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
      MenuEntry entry;
      if (!Entry(array[i], where + QLatin1Char('/') + QString::number(i), strings, &entry)) {
        return false;
      }
      out->append(std::move(entry));
    }
    return true;
  }

  // {"id": [submenu, ...], ...}: a menu is a bar of submenus (a context menu uses its first).
  bool Menus(const QJsonValue& value, const std::map<std::uint32_t, QString>& strings,
             std::map<std::uint32_t, QVector<MenuEntry>>* out) {
    return EachId(value, QStringLiteral("menus"),
                  [&](std::uint32_t id, const QJsonValue& menu, const QString& place) {
                    QVector<MenuEntry> entries;
                    if (!Entries(menu, place, strings, &entries)) return false;
                    if (entries.isEmpty())
                      return Fail(place, QStringLiteral("a menu needs a submenu"));
                    for (qsizetype i = 0; i < entries.size(); ++i) {
                      if (entries[i].children.isEmpty()) {
                        return Fail(place + QLatin1Char('/') + QString::number(i),
                                    QStringLiteral("the entries of a menu are submenus"));
                      }
                    }
                    (*out)[id] = std::move(entries);
                    return true;
                  });
  }

  // {"id": {"title": text, "controls": {"id": text, ...}}, ...}
  bool Dialogs(const QJsonValue& value, std::map<std::uint32_t, DialogTexts>* out) {
    return EachId(
        value, QStringLiteral("dialogs"),
        [&](std::uint32_t id, const QJsonValue& entry, const QString& place) {
          QJsonObject dialog;
          DialogTexts texts;
          if (!Object(entry, place, &dialog) ||
              !OnlyKeys(dialog, place, {QStringLiteral("title"), QStringLiteral("controls")}) ||
              !Text(dialog.value(QStringLiteral("title")), place + QStringLiteral("/title"),
                    &texts.title)) {
            return false;
          }
          if (dialog.contains(QStringLiteral("controls")) &&
              !TextTable(dialog.value(QStringLiteral("controls")),
                         place + QStringLiteral("/controls"), &texts.controls)) {
            return false;
          }
          (*out)[id] = std::move(texts);
          return true;
        });
  }
};

LanguagePack& CurrentPack() {
  static LanguagePack pack;
  return pack;
}

}  // namespace

std::uint8_t ReadLanguageCode(const QString& dir) {
  QFile file(SettingFilePath(dir));
  if (!file.open(QIODevice::ReadOnly) || !file.seek(kLanguageByteOffset)) return 0;
  char code = 0;
  return file.read(&code, 1) == 1 ? static_cast<std::uint8_t>(code) : 0;
}

bool WriteLanguageCode(const QString& dir, std::uint8_t code) {
  QFile file(SettingFilePath(dir));
  // ReadWrite alone would create a missing file; ExistingOnly keeps it missing.
  if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) return false;
  // A seek past the end of a shorter file extends it (with zeros) on the write.
  const char byte = static_cast<char>(code);
  return file.seek(kLanguageByteOffset) && file.write(&byte, 1) == 1 && file.flush();
}

QString UserSettingDirectory() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/mendora");
}

std::uint8_t CurrentLanguageCode(const QString& programDir) {
  const QString user = UserSettingDirectory();
  return ReadLanguageCode(QFile::exists(SettingFilePath(user)) ? user : programDir);
}

bool StoreLanguageCode(const QString& programDir, std::uint8_t code) {
  const QString user = UserSettingDirectory();
  if (!QFile::exists(SettingFilePath(user)) && WriteLanguageCode(programDir, code)) return true;
  if (!QDir().mkpath(user)) return false;
  {
    QFile file(SettingFilePath(user));
    if (!file.open(QIODevice::ReadWrite)) return false;  // made empty when missing
  }
  return WriteLanguageCode(user, code);
}

QString PackFileName(std::uint8_t code) {
  switch (code) {
    case 2:
      return QStringLiteral("MendoraMe.lang");
    case 1:
      return QStringLiteral("MendoraMf.lang");
    default:
      return QStringLiteral("MendoraMz.lang");
  }
}

std::optional<LanguagePack> LanguagePack::Load(const QString& path, QString* error) {
  const QString name = QDir::toNativeSeparators(path);
  auto fail = [&](const QString& what) -> std::optional<LanguagePack> {
    if (error) *error = QStringLiteral("Language pack %1: %2").arg(name, what);
    return std::nullopt;
  };

  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return fail(QStringLiteral("cannot be opened (%1)").arg(file.errorString()));
  }
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    return fail(QStringLiteral("cannot be read (%1)").arg(file.errorString()));
  }
  QJsonParseError parse;
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &parse);
  if (parse.error != QJsonParseError::NoError) {
    return fail(QStringLiteral("not valid JSON at %1: %2")
                    .arg(Position(bytes, parse.offset), parse.errorString()));
  }
  if (!document.isObject()) return fail(QStringLiteral("not a language pack (no JSON object)"));
  const QJsonObject top = document.object();
  if (top.value(QStringLiteral("format")).toString() != QLatin1String(kFormatName)) {
    return fail(QStringLiteral("not a language pack (\"format\" is not \"%1\")").arg(kFormatName));
  }

  PackReader reader;
  LanguagePack pack;
  qint64 version = 0;
  qint64 code = 0;
  QString language;
  const bool read =
      reader.OnlyKeys(top, QString(),
                      {QStringLiteral("format"), QStringLiteral("version"), QStringLiteral("code"),
                       QStringLiteral("language"), QStringLiteral("strings"),
                       QStringLiteral("menus"), QStringLiteral("dialogs")}) &&
      reader.Number(top.value(QStringLiteral("version")), QStringLiteral("version"), 1, 1000000,
                    &version) &&
      (version == kFormatVersion ||
       reader.Fail(QStringLiteral("version"),
                   QStringLiteral("%1 is not supported (this program reads version %2)")
                       .arg(version)
                       .arg(kFormatVersion))) &&
      reader.Number(top.value(QStringLiteral("code")), QStringLiteral("code"), 0, 255, &code) &&
      reader.Text(top.value(QStringLiteral("language")), QStringLiteral("language"), &language) &&
      reader.TextTable(top.value(QStringLiteral("strings")), QStringLiteral("strings"),
                       &pack.strings_) &&
      reader.Menus(top.value(QStringLiteral("menus")), pack.strings_, &pack.menus_) &&
      reader.Dialogs(top.value(QStringLiteral("dialogs")), &pack.dialogs_);
  if (!read) return fail(reader.fault);
  pack.code_ = static_cast<std::uint8_t>(code);
  pack.directory_ = QFileInfo(path).absolutePath();
  pack.language_ = language;
  return pack;
}

const LanguagePack& LanguagePack::Current() { return CurrentPack(); }

void LanguagePack::SetCurrent(LanguagePack pack) { CurrentPack() = std::move(pack); }

QString LanguagePack::Text(std::uint32_t id) const {
  const auto it = strings_.find(id);
  return it != strings_.end() ? it->second : QStringLiteral("#%1").arg(id);
}

QVector<MenuEntry> LanguagePack::Menu(std::uint32_t id) const {
  const auto it = menus_.find(id);
  return it != menus_.end() ? it->second : QVector<MenuEntry>{};
}

DialogTexts LanguagePack::Dialog(std::uint32_t id) const {
  const auto it = dialogs_.find(id);
  return it != dialogs_.end() ? it->second : DialogTexts{};
}

void InstallCoreTexts(const LanguagePack& pack) {
  std::map<std::uint32_t, std::string> texts;
  for (const std::uint32_t id : LanguageTextIds()) {
    if (pack.Has(id)) texts[id] = pack.Text(id).toStdString();
  }
  SetLanguageTexts(std::move(texts));
}

}  // namespace mendora::lang
