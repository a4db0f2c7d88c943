// The language code byte, the three packs as they are copied next to the programs, the
// loader's faults, the core's reporting texts, the help file and where the data files are found.
#include "app/language/language_pack.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <set>
#include <string>

#include "app/language/data_files.h"
#include "app/language/help_file.h"
#include "app/language/resource_ids.h"
#include "device/language_table.h"
#include "device/operation/report.h"

namespace mendora::lang {

namespace {

QString BinDir() { return QStringLiteral(MENDORA_BIN_DIR); }

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
  QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

LanguagePack LoadInstalled(std::uint8_t code) {
  QString error;
  auto pack = LanguagePack::Load(QDir(BinDir()).filePath(PackFileName(code)), &error);
  if (!pack) qFatal("%s", qPrintable(error));
  return *pack;
}

// The value of every enumerator of `enum NAME : std::uint32_t { ... };` in resource_ids.h, so
// that an id added there without a text is caught.
std::vector<std::uint32_t> HeaderEnum(const QString& name) {
  const QString header = QString::fromUtf8(
      ReadFile(QStringLiteral(MENDORA_SOURCE_DIR "/app/language/resource_ids.h")));
  const QRegularExpression block(QStringLiteral("enum %1 : std::uint32_t \\{(.*?)\\};").arg(name),
                                 QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch match = block.match(header);
  std::vector<std::uint32_t> ids;
  if (!match.hasMatch()) return ids;
  const QRegularExpression entry(QStringLiteral("\\bk\\w+ = (\\d+)"));
  for (auto it = entry.globalMatch(match.captured(1)); it.hasNext();) {
    ids.push_back(it.next().captured(1).toUInt());
  }
  return ids;
}

// A menu's shape: its entries' command ids in order, submenus in brackets, separators as "-".
QString Shape(const QVector<MenuEntry>& entries) {
  QStringList parts;
  for (const MenuEntry& e : entries) {
    if (e.IsSeparator()) {
      parts << QStringLiteral("-");
    } else if (!e.children.isEmpty()) {
      parts << QLatin1Char('[') + Shape(e.children) + QLatin1Char(']');
    } else {
      parts << QString::number(e.id);
    }
  }
  return parts.join(QLatin1Char(' '));
}

void Commands(const QVector<MenuEntry>& entries, std::set<std::uint32_t>* out) {
  for (const MenuEntry& e : entries) {
    if (e.id != 0) out->insert(e.id);
    Commands(e.children, out);
  }
}

std::set<std::uint32_t> Commands(const LanguagePack& pack, std::uint32_t menu) {
  std::set<std::uint32_t> ids;
  Commands(pack.Menu(menu), &ids);
  return ids;
}

// The ids the dialogs are made with, by the texts they name.
std::vector<std::uint32_t> RequiredStrings() {
  std::vector<std::uint32_t> ids = {100, 101, 102, 125, 157, 158, 300, 301};
  for (std::uint32_t id = 10000; id <= 10064; ++id) ids.push_back(id);
  for (std::uint32_t id : {10067u, 10068u, 10069u, 10070u, 10072u, 10074u, 10075u, 10076u, 10077u,
                           10078u, 10080u, 10081u, 10084u, 10085u, 10086u}) {
    ids.push_back(id);
  }
  return ids;
}

// A valid pack with one string, one command and one dialog, for the loader's faults.
QByteArray SmallPack(
    const QByteArray& strings = R"({"10074": "Ouvrir impossible", "32787": "Stop"})",
    const QByteArray& menus =
        R"({"130": [{"text": "&Op", "children": [{"id": 32787}, "-", {"id": 32848, "text": "Fin"}]}]})",
    const QByteArray& head =
        R"("format": "mendora-language-pack", "version": 1, "code": 1, "language": "Test")") {
  return "{" + head + R"(, "strings": )" + strings + R"(, "menus": )" + menus +
         R"(, "dialogs": {"100": {"title": "About", "controls": {"1": "OK"}}}})";
}

}  // namespace

class LanguagePackTest : public QObject {
  Q_OBJECT

 private slots:
  void readCode_data() {
    QTest::addColumn<QByteArray>("content");  // "none": no file
    QTest::addColumn<int>("code");
    QTest::newRow("no file") << QByteArray("none") << 0;
    QTest::newRow("219 bytes: too short") << QByteArray(219, '\x02') << 0;
    QByteArray exact(220, '\x07');
    exact[219] = 2;
    QTest::newRow("220 bytes") << exact << 2;
    QByteArray longer(4096, '\x05');
    longer[219] = 1;
    QTest::newRow("longer file") << longer << 1;
    QByteArray high(300, '\0');
    high[219] = static_cast<char>(200);
    QTest::newRow("code above 127") << high << 200;
  }
  void readCode() {
    QFETCH(QByteArray, content);
    QFETCH(int, code);
    QTemporaryDir dir;
    if (content != "none") WriteFile(dir.filePath(kSettingFileName), content);
    QCOMPARE(int(ReadLanguageCode(dir.path())), code);
  }

  void writeCode() {
    QTemporaryDir dir;
    const QString path = dir.filePath(kSettingFileName);
    // Missing: nothing is created.
    QVERIFY(!WriteLanguageCode(dir.path(), 1));
    QVERIFY(!QFile::exists(path));
    // Shorter than the offset: extended with zeros, the first bytes kept.
    WriteFile(path, "0123456789");
    QVERIFY(WriteLanguageCode(dir.path(), 2));
    QByteArray expected = "0123456789" + QByteArray(209, '\0') + QByteArray(1, '\x02');
    QCOMPARE(ReadFile(path), expected);
    QCOMPARE(int(ReadLanguageCode(dir.path())), 2);
    // Longer: only the code byte changes.
    QByteArray longer(500, 'x');
    WriteFile(path, longer);
    QVERIFY(WriteLanguageCode(dir.path(), 1));
    longer[219] = 1;
    QCOMPARE(ReadFile(path), longer);
    // A setting file that cannot be opened for writing (here a folder of that name).
    QTemporaryDir other;
    QVERIFY(QDir(other.path()).mkdir(kSettingFileName));
    QVERIFY(!WriteLanguageCode(other.path(), 1));
    QCOMPARE(int(ReadLanguageCode(other.path())), 0);
  }

  void packFileName() {
    QCOMPARE(PackFileName(2), QStringLiteral("MendoraMe.lang"));
    QCOMPARE(PackFileName(1), QStringLiteral("MendoraMf.lang"));
    for (int code : {0, 3, 255}) QCOMPARE(PackFileName(code), QStringLiteral("MendoraMz.lang"));
  }

  // The three packs next to the programs hold the same ids, menus of the same commands in the
  // same places, and the same dialog controls.
  void packsMatch() {
    const LanguagePack english = LoadInstalled(0);
    QCOMPARE(int(english.code()), 0);
    QCOMPARE(english.language(), QStringLiteral("English"));
    for (std::uint8_t code : {1, 2}) {
      const LanguagePack pack = LoadInstalled(code);
      QCOMPARE(int(pack.code()), int(code));
      QCOMPARE(pack.StringIds(), english.StringIds());
      QCOMPARE(pack.MenuIds(), english.MenuIds());
      for (std::uint32_t menu : english.MenuIds()) {
        QCOMPARE(Shape(pack.Menu(menu)), Shape(english.Menu(menu)));
      }
      QCOMPARE(pack.DialogIds(), english.DialogIds());
      for (std::uint32_t dialog : english.DialogIds()) {
        std::vector<std::uint32_t> mine;
        std::vector<std::uint32_t> theirs;
        for (const auto& c : pack.Dialog(dialog).controls) mine.push_back(c.first);
        for (const auto& c : english.Dialog(dialog).controls) theirs.push_back(c.first);
        QCOMPARE(mine, theirs);
        QVERIFY(!pack.Dialog(dialog).title.isEmpty());
      }
    }
  }

  // Every id the program names has a text in every pack.
  void packsComplete() {
    const std::vector<std::uint32_t> commands = HeaderEnum(QStringLiteral("Command"));
    QVERIFY(commands.size() > 40);
    const std::vector<std::uint32_t> menus = HeaderEnum(QStringLiteral("Menu"));
    const std::vector<std::uint32_t> dialogs = HeaderEnum(QStringLiteral("Dialog"));
    QVERIFY(dialogs.size() >= 18);
    for (std::uint8_t code : {0, 1, 2}) {
      const LanguagePack pack = LoadInstalled(code);
      for (std::uint32_t id : commands) QVERIFY2(pack.Has(id), qPrintable(QString::number(id)));
      for (std::uint32_t id : RequiredStrings()) {
        QVERIFY2(pack.Has(id) && !pack.Text(id).isEmpty(), qPrintable(QString::number(id)));
      }
      for (std::uint32_t id : menus)
        QVERIFY2(!pack.Menu(id).isEmpty(), qPrintable(QString::number(id)));
      for (std::uint32_t id : dialogs) {
        QVERIFY2(!pack.Dialog(id).title.isEmpty(), qPrintable(QString::number(id)));
      }
    }
  }

  // The commands each menu must offer.
  void menuCommands() {
    using namespace res;
    const LanguagePack pack = LoadInstalled(0);
    const std::set<std::uint32_t> shell = {kCmdOpenImage,
                                           kCmdPartitionScan,
                                           kCmdQuickScan,
                                           kCmdScanFileType,
                                           kCmdExtractFreeSpace,
                                           kCmdCreateRegion,
                                           kCmdSaveScanInfo,
                                           kCmdOpenScanInfo,
                                           kCmdStop,
                                           kCmdNewVirtualRaid,
                                           kCmdLogicalVolumes,
                                           kCmdDocumentIdentifier,
                                           kCmdHelp,
                                           kCmdAbout,
                                           kCmdLanguage0,
                                           kCmdLanguage1,
                                           kCmdLanguage2,
                                           kCmdExit,
                                           kCmdWindows,
                                           kCmdCustomize};
    const std::set<std::uint32_t> volume = {kCmdReload, kCmdCheckAll, kCmdUncheckAll, kCmdRecover};
    const std::set<std::uint32_t> device = Commands(pack, kMenuDeviceWindow);
    const std::set<std::uint32_t> volumeMenu = Commands(pack, kMenuVolumeWindow);
    for (std::uint32_t id : shell) {
      QVERIFY2(device.count(id) && volumeMenu.count(id), qPrintable(QString::number(id)));
    }
    for (std::uint32_t id : volume) QVERIFY2(volumeMenu.count(id), qPrintable(QString::number(id)));
    struct Exact {
      std::uint32_t menu;
      std::set<std::uint32_t> commands;
    };
    const Exact exact[] = {
        {kMenuTab, {kCmdCloseWindow, kCmdDockTab}},
        {kMenuFileList,
         {kCmdHexView, kCmdFilePreview, kCmdListStatisticsSelected, kCmdListStatisticsChecked,
          kCmdRecover}},
        {kMenuFolderTree, {kCmdTreeStatisticsSelected, kCmdTreeStatisticsChecked, kCmdRecover}},
        {kMenuDeviceTree,
         {kCmdTreeScan, kCmdTreeQuickScan, kCmdTreeCreateRegion, kCmdTreeSaveScanInfo,
          kCmdTreeOpenScanInfo, kCmdClearScanResults, kCmdRemove, kCmdRefresh, kCmdAddToVirtualRaid,
          kCmdMediumView, kCmdShowHex}},
        {kMenuOutput, {kCmdClearLog, kCmdSaveLog}},
        {kMenuRaidMembers, {kCmdRaidMemberDelete, kCmdRaidMemberUp, kCmdRaidMemberDown}},
    };
    for (const Exact& e : exact) {
      QVERIFY2(Commands(pack, e.menu) == e.commands, qPrintable(QString::number(e.menu)));
      QCOMPARE(pack.Menu(e.menu).size(), 1);  // a context menu shows its first submenu
    }
  }

  // The translations are translations: a text equal to the English one is a word that is the
  // same in that language, or a name.
  void packsTranslated() {
    const QSet<QString> same = {QStringLiteral("ID"),
                                QStringLiteral("Partition"),
                                QStringLiteral("Partitions"),
                                QStringLiteral("Audio"),
                                QStringLiteral("Type"),
                                QStringLiteral("Message"),
                                QStringLiteral("Extension"),
                                QStringLiteral("OK"),
                                QStringLiteral("Mendora"),
                                QStringLiteral("Sector"),
                                QStringLiteral("English"),
                                QStringLiteral("Français"),
                                QStringLiteral("Español"),
                                QStringLiteral("https://www.torvane.example/"),
                                QStringLiteral("https://torvane.example/mendora")};
    const LanguagePack english = LoadInstalled(0);
    for (std::uint8_t code : {1, 2}) {
      const LanguagePack pack = LoadInstalled(code);
      for (std::uint32_t id : english.StringIds()) {
        const QString text = english.Text(id);
        QVERIFY2(pack.Text(id) != text || same.contains(text),
                 qPrintable(QStringLiteral("%1 in %2: %3").arg(id).arg(code).arg(text)));
      }
      for (std::uint32_t id : english.DialogIds()) {
        const DialogTexts theirs = english.Dialog(id);
        const DialogTexts mine = pack.Dialog(id);
        QVERIFY2(mine.title != theirs.title || same.contains(theirs.title),
                 qPrintable(theirs.title));
        for (const auto& [control, text] : theirs.controls) {
          QVERIFY2(mine.controls.at(control) != text || same.contains(text), qPrintable(text));
        }
      }
      // The top menus of a bar can each be reached by its own key.
      for (std::uint32_t menu : {res::kMenuDeviceWindow, res::kMenuVolumeWindow}) {
        QSet<QChar> keys;
        for (const MenuEntry& e : pack.Menu(menu)) {
          const qsizetype amp = e.text.indexOf(QLatin1Char('&'));
          QVERIFY2(amp >= 0 && amp + 1 < e.text.size(), qPrintable(e.text));
          const QChar key = e.text.at(amp + 1).toLower();
          QVERIFY2(!keys.contains(key), qPrintable(e.text));
          keys.insert(key);
        }
      }
    }
  }

  // The two links of the About box fit the hyperlink label (at most 31 characters) and are
  // links a browser opens.
  void aboutLinks() {
    for (std::uint8_t code : {0, 1, 2}) {
      const LanguagePack pack = LoadInstalled(code);
      for (std::uint32_t id : {res::kStrLink1, res::kStrLink2}) {
        const QString link = pack.Text(id);
        QVERIFY2(link.size() <= 31, qPrintable(link));
        const QUrl url(link);
        QVERIFY2(url.isValid() && url.scheme() == QStringLiteral("https"), qPrintable(link));
      }
    }
  }

  void loadFaults_data() {
    QTest::addColumn<QByteArray>("content");  // "none": no file
    QTest::addColumn<QString>("fault");
    QTest::newRow("missing") << QByteArray("none") << QStringLiteral("cannot be opened");
    QTest::newRow("not JSON") << QByteArray(
                                     "{\n  \"format\": \"mendora-language-pack\",\n  \"code\" 1\n}")
                              << QStringLiteral("not valid JSON at line 3, column");
    QTest::newRow("cut short") << SmallPack().left(60)
                               << QStringLiteral("not valid JSON at line 1");
    QTest::newRow("a list") << QByteArray("[1, 2]") << QStringLiteral("not a language pack");
    QTest::newRow("other format")
        << SmallPack(R"({})", R"({})",
                     R"("format": "something", "version": 1, "code": 1, "language": "x")")
        << QStringLiteral("not a language pack (\"format\" is not \"mendora-language-pack\")");
    QTest::newRow("newer version")
        << SmallPack(
               R"({})", R"({})",
               R"("format": "mendora-language-pack", "version": 2, "code": 1, "language": "x")")
        << QStringLiteral("version: 2 is not supported (this program reads version 1)");
    QTest::newRow("code out of range")
        << SmallPack(
               R"({})", R"({})",
               R"("format": "mendora-language-pack", "version": 1, "code": 256, "language": "x")")
        << QStringLiteral("code: expected a whole number from 0 to 255");
    QTest::newRow("string id not a number")
        << SmallPack(R"({"12a": "x"})", R"({})")
        << QStringLiteral("strings: \"12a\" is not a resource id");
    QTest::newRow("string not a text")
        << SmallPack(R"({"12": 5})", R"({})") << QStringLiteral("strings/12: expected a text");
    QTest::newRow("command without text")
        << SmallPack(R"({})", R"({"130": [{"text": "&Op", "children": [{"id": 32999}]}]})")
        << QStringLiteral("menus/130/0/children/0: command 32999 has no text");
    QTest::newRow("misspelt key") << SmallPack(R"({})",
                                               R"({"130": [{"text": "&Op", "chidren": []}]})")
                                  << QStringLiteral("menus/130/0: unknown key \"chidren\"");
    QTest::newRow("command at the top of a menu")
        << SmallPack(R"({"1": "x"})", R"({"130": [{"id": 1}]})")
        << QStringLiteral("menus/130/0: the entries of a menu are submenus");
    QTest::newRow("empty submenu")
        << SmallPack(R"({})", R"({"130": [{"text": "&Op", "children": []}]})")
        << QStringLiteral("menus/130/0/children: a submenu needs entries");
    QTest::newRow("dialog without title")
        << QByteArray(
               R"({"format": "mendora-language-pack", "version": 1, "code": 0, "language": "x", "strings": {}, "menus": {}, "dialogs": {"100": {"controls": {}}}})")
        << QStringLiteral("dialogs/100/title: expected a text");
    QTest::newRow("no strings")
        << QByteArray(
               R"({"format": "mendora-language-pack", "version": 1, "code": 0, "language": "x", "menus": {}, "dialogs": {}})")
        << QStringLiteral("strings: expected an object");
  }
  void loadFaults() {
    QFETCH(QByteArray, content);
    QFETCH(QString, fault);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("MendoraMf.lang"));
    if (content != "none") WriteFile(path, content);
    QString error;
    QVERIFY(!LanguagePack::Load(path, &error));
    QVERIFY2(error.startsWith(QStringLiteral("Language pack ") + QDir::toNativeSeparators(path) +
                              QStringLiteral(": ")),
             qPrintable(error));
    QVERIFY2(error.contains(fault), qPrintable(error));
  }

  void textsMenusDialogs() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("small.lang"));
    WriteFile(path, SmallPack());
    QString error;
    const auto pack = LanguagePack::Load(path, &error);
    QVERIFY2(pack, qPrintable(error));
    QCOMPARE(int(pack->code()), 1);
    QCOMPARE(pack->Text(10074), QStringLiteral("Ouvrir impossible"));
    QCOMPARE(pack->Text(4242), QStringLiteral("#4242"));
    QVERIFY(!pack->Has(4242));
    const QVector<MenuEntry> menu = pack->Menu(130);
    QCOMPARE(menu.size(), 1);
    QCOMPARE(menu[0].text, QStringLiteral("&Op"));
    QCOMPARE(menu[0].children.size(), 3);
    QCOMPARE(menu[0].children[0].id, 32787u);
    QCOMPARE(menu[0].children[0].text, QStringLiteral("Stop"));  // from the strings
    QVERIFY(menu[0].children[1].IsSeparator());
    QCOMPARE(menu[0].children[2].text, QStringLiteral("Fin"));  // its own text
    QVERIFY(pack->Menu(131).isEmpty());
    QCOMPARE(pack->Dialog(100).title, QStringLiteral("About"));
    QCOMPARE(pack->Dialog(100).controls.at(1), QStringLiteral("OK"));
    QVERIFY(pack->Dialog(101).title.isEmpty());

    LanguagePack::SetCurrent(*pack);
    QCOMPARE(Tr(10074), QStringLiteral("Ouvrir impossible"));
    QCOMPARE(Tr(1), QStringLiteral("#1"));
    LanguagePack::SetCurrent(LanguagePack());
    QCOMPARE(Tr(10074), QStringLiteral("#10074"));
  }

  // The workers' log lines follow the pack the program runs with; without one they stay
  // English, as the command line has them.
  void coreTexts() {
    const LanguagePack english = LoadInstalled(0);
    for (std::uint32_t id : LanguageTextIds()) {
      QCOMPARE(english.Text(id).toStdString(), std::string(LanguageText(id)));
    }
    const std::string englishOpen(LanguageText(kTextOpenError));

    InstallCoreTexts(LoadInstalled(1));
    CollectingReporter out;
    SendOpenError(&out, "error", "disk.img", kLogError);
    SendReadError(&out, "error", "disk.img", 4096, kLogError);
    SendScanEnd(&out, "Scan Partition", kLogInfo);
    QCOMPARE(out.Lines(),
             (std::vector<std::string>{"Impossible d'ouvrir:disk.img",
                                       "Erreur de lecture sur disk.img,4096", "Analyse terminée"}));

    // A pack without some of the texts: those keep the English ones.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("small.lang"));
    WriteFile(path, SmallPack());
    InstallCoreTexts(*LanguagePack::Load(path));
    QCOMPARE(std::string(LanguageText(kTextOpenError)), std::string("Ouvrir impossible"));
    QCOMPARE(LanguageText(kTextReadError), english.Text(kTextReadError).toStdString());

    SetLanguageTexts({});
    QCOMPARE(std::string(LanguageText(kTextOpenError)), englishOpen);
  }

  // The help is copied next to the programs; it names every command of the two menu bars, its
  // links inside the page lead somewhere, and it runs no script.
  void helpFile() {
    QCOMPARE(HelpFilePath(BinDir()), BinDir() + QStringLiteral("/mendora-help.html"));
    const QString html = QString::fromUtf8(ReadFile(QDir(BinDir()).filePath(kHelpFileName)));
    QVERIFY(html.startsWith(QStringLiteral("<!DOCTYPE html>")));
    QVERIFY(!html.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
    QVERIFY(!html.contains(QRegularExpression(QStringLiteral("\\son\\w+\\s*="))));
    const LanguagePack english = LoadInstalled(0);
    for (std::uint32_t menu : {res::kMenuDeviceWindow, res::kMenuVolumeWindow, res::kMenuDeviceTree,
                               res::kMenuFolderTree, res::kMenuFileList, res::kMenuOutput}) {
      std::set<std::uint32_t> ids;
      Commands(english.Menu(menu), &ids);
      for (std::uint32_t id : ids) {
        QString text = english.Text(id);
        text.remove(QChar(0x2026));
        QVERIFY2(html.contains(text.toHtmlEscaped()), qPrintable(text));
      }
    }
    const QRegularExpression anchor(QStringLiteral("href=\"#([^\"]+)\""));
    for (auto it = anchor.globalMatch(html); it.hasNext();) {
      const QString id = it.next().captured(1);
      QVERIFY2(html.contains(QStringLiteral("id=\"%1\"").arg(id)), qPrintable(id));
    }
  }

  // A data file is taken from next to the program (the build tree) before the data folder of
  // the installed layout; a folder of that name is no file; found nowhere, the path is empty.
  void dataFilesNextToTheProgramThenInTheDataFolder_data() {
    QTest::addColumn<bool>("besideProgram");
    QTest::addColumn<bool>("inDataFolder");
    QTest::addColumn<QString>("found");
    QTest::newRow("both") << true << true << QStringLiteral(MENDORA_INSTALL_BINDIR);
    QTest::newRow("beside the program") << true << false << QStringLiteral(MENDORA_INSTALL_BINDIR);
    QTest::newRow("data folder") << false << true << QStringLiteral(MENDORA_INSTALL_DATADIR);
    QTest::newRow("nowhere") << false << false << QString();
  }
  void dataFilesNextToTheProgramThenInTheDataFolder() {
    QFETCH(bool, besideProgram);
    QFETCH(bool, inDataFolder);
    QFETCH(QString, found);
    // The layout cmake --install makes under a prefix.
    QTemporaryDir prefix;
    const QDir root(prefix.path());
    const QString bin = root.filePath(QStringLiteral(MENDORA_INSTALL_BINDIR));
    const QString data = root.filePath(QStringLiteral(MENDORA_INSTALL_DATADIR));
    QVERIFY(root.mkpath(bin) && root.mkpath(data));
    const QString name = QStringLiteral("MendoraMz.lang");
    if (besideProgram) WriteFile(QDir(bin).filePath(name), "beside");
    else QVERIFY(QDir(bin).mkdir(name));
    if (inDataFolder) WriteFile(QDir(data).filePath(name), "data");
    QCOMPARE(DataDirectories(bin), QStringList({bin, data}));
    QCOMPARE(DataFilePath(bin, name), found.isEmpty() ? QString() : root.filePath(found + u'/' + name));
    // The help falls back to its place beside the program.
    QCOMPARE(HelpFilePath(bin), QDir(bin).filePath(QStringLiteral("mendora-help.html")));
  }
};

}  // namespace mendora::lang

QTEST_GUILESS_MAIN(mendora::lang::LanguagePackTest)
#include "language_pack_test.moc"
