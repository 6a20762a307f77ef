#include "main/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/path.h"
#include "support/child.h"

namespace quelm {
namespace {

using Action = ParsedArguments::Action;

std::vector<os::PathString> arguments_from_utf8(const std::vector<std::string>& args) {
    std::vector<os::PathString> out;
    for (const auto& a : args) out.push_back(os::from_utf8(a));
    return out;
}

TEST(ParseArguments, Table) {
    struct Row {
        std::vector<std::string> args;
        Action action;
        std::vector<std::string> paths;
        bool gui = false;
        bool dry_run = false;
        std::string unknown = "";
        bool free_space = false;
        bool verify = false;
    };
    const Row rows[] = {
        {{}, Action::Run, {}},
        {{"a", "b"}, Action::Run, {"a", "b"}},
        {{"-h"}, Action::Help, {}},
        {{"--help"}, Action::Help, {}},
        {{"-V"}, Action::Version, {}},
        {{"--version"}, Action::Version, {}},
        {{"--gui"}, Action::Run, {}, true},
        {{"--dry-run"}, Action::Run, {}, false, true},
        {{"a", "--dry-run"}, Action::Run, {"a"}, false, true},  // options after paths still count
        {{"--gui", "--dry-run", "p", "--gui"}, Action::Run, {"p"}, true, true},
        {{"--", "-h"}, Action::Run, {"-h"}},
        {{"--", "--"}, Action::Run, {"--"}},
        {{"--", "--gui", "-x", ""}, Action::Run, {"--gui", "-x", ""}},
        {{"a", "--", "--dry-run"}, Action::Run, {"a", "--dry-run"}},
        {{""}, Action::Run, {""}},  // an empty argument is a path
        {{"-"}, Action::UnknownOption, {}, false, false, "-"},
        {{"-x"}, Action::UnknownOption, {}, false, false, "-x"},
        {{"--HELP"}, Action::UnknownOption, {}, false, false, "--HELP"},
        {{"--Gui"}, Action::UnknownOption, {}, false, false, "--Gui"},
        {{"-v"}, Action::UnknownOption, {}, false, false, "-v"},
        {{"--dry-run=yes"}, Action::UnknownOption, {}, false, false, "--dry-run=yes"},
        {{"-hV"}, Action::UnknownOption, {}, false, false, "-hV"},
        {{"--hel"}, Action::UnknownOption, {}, false, false, "--hel"},
        {{"-x", "-h"}, Action::UnknownOption, {}, false, false, "-x"},
        {{"-h", "-x"}, Action::Help, {}},
        {{"-V", "-h"}, Action::Version, {}},
        {{"p", "-h"}, Action::Help, {}},
        {{" -h"}, Action::Run, {" -h"}},
        {{"\u2013h"}, Action::Run, {"\u2013h"}},  // an en dash is not a dash
        {{"--free-space", "D:"}, Action::Run, {"D:"}, false, false, "", true},
        {{"/mnt", "--free-space", "--dry-run"}, Action::Run, {"/mnt"}, false, true, "", true},
        {{"--", "--free-space"}, Action::Run, {"--free-space"}},
        {{"--free-space=/mnt"}, Action::UnknownOption, {}, false, false, "--free-space=/mnt"},
        {{"--Free-Space", "x"}, Action::UnknownOption, {}, false, false, "--Free-Space"},
        {{"--verify", "a"}, Action::Run, {"a"}, false, false, "", false, true},
        {{"a", "--dry-run", "--verify"}, Action::Run, {"a"}, false, true, "", false, true},
        {{"--", "--verify"}, Action::Run, {"--verify"}},
        {{"--verify=yes"}, Action::UnknownOption, {}, false, false, "--verify=yes"},
    };
    for (const Row& row : rows) {
        std::string name;
        for (const auto& a : row.args) name += "[" + a + "]";
        const ParsedArguments parsed = parse_arguments(arguments_from_utf8(row.args));
        EXPECT_EQ(parsed.action, row.action) << name;
        if (row.action == Action::Run) {
            EXPECT_EQ(parsed.command_line.paths, arguments_from_utf8(row.paths)) << name;
            EXPECT_EQ(parsed.command_line.gui, row.gui) << name;
            EXPECT_EQ(parsed.command_line.dry_run, row.dry_run) << name;
            EXPECT_EQ(parsed.command_line.free_space, row.free_space) << name;
            EXPECT_EQ(parsed.command_line.verify, row.verify) << name;
        }
        if (row.action == Action::UnknownOption) {
            EXPECT_EQ(parsed.unknown, os::from_utf8(row.unknown)) << name;
        }
    }
}

TEST(ParseArguments, InvalidUnicodeIsAPathWhateverItsFirstCharacter) {
    // POSIX: bytes that are not UTF-8; Windows: an unpaired surrogate.
    os::PathString bad;
    bad += static_cast<os::PathChar>('-');
    bad += static_cast<os::PathChar>(sizeof(os::PathChar) == 1 ? 0xFF : 0xD800);
    ASSERT_FALSE(os::is_valid_unicode(bad));
    const ParsedArguments parsed = parse_arguments({bad, os::from_utf8("--dry-run")});
    EXPECT_EQ(parsed.action, Action::Run);
    EXPECT_EQ(parsed.command_line.paths, std::vector<os::PathString>{bad});
    EXPECT_TRUE(parsed.command_line.dry_run);
}

// The usage texts, byte for byte as the users see them.
const std::string ENGLISH_HELP = R"(quelm – securely delete files and folders

Usage:
  quelm                       open GUI (drag & drop)
  quelm [OPTIONS] PATH...     show paths, confirm, delete
  quelm --free-space PATH     overwrite the free space of PATH's volume

Options:
  --gui        confirm in the GUI (for the context menu)
  --dry-run    only show what would be deleted
  --verify     read back what the overwrite left on the disk
  --           everything after this is a path
  -h, --help   help
  -V           version

Note: on SSDs, secure deletion is only truly effective with full-disk
encryption turned on (FileVault/BitLocker).

Language follows the system; override with QUELM_LANG=de or QUELM_LANG=en.)";

const std::string GERMAN_HELP = R"(quelm – Dateien und Ordner sicher löschen

Aufruf:
  quelm                       GUI öffnen (Drag & Drop)
  quelm [OPTIONEN] PFAD...    Pfade anzeigen, bestätigen, löschen
  quelm --free-space PFAD     freien Platz seines Datenträgers überschreiben

Optionen:
  --gui        Bestätigung in der GUI (für Kontextmenü)
  --dry-run    Nur anzeigen, was gelöscht würde
  --verify     Zurücklesen, was das Überschreiben auf der Platte ließ
  --           Alles danach ist ein Pfad
  -h, --help   Hilfe
  -V           Version

Hinweis: Auf SSDs ist sicheres Löschen nur mit aktiver Vollverschlüsselung
(FileVault/BitLocker) wirklich wirksam.

Sprache folgt dem System; ändern mit QUELM_LANG=de oder QUELM_LANG=en.)";

TEST(HelpText, ExactBytes) {
    EXPECT_EQ(HELP_TEXT_WINDOWS.en, ENGLISH_HELP);
    EXPECT_EQ(HELP_TEXT_WINDOWS.de, GERMAN_HELP);
    EXPECT_EQ(HELP_TEXT_WINDOWS.en.size(), 690u);
    EXPECT_EQ(HELP_TEXT_WINDOWS.de.size(), 725u);
}

// The Windows text with LUKS where it names BitLocker.
std::string with_luks(std::string text) {
    const std::string bitlocker = "(FileVault/BitLocker)";
    const std::size_t at = text.find(bitlocker);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) text.replace(at, bitlocker.size(), "(FileVault/LUKS)");
    return text;
}

// What this build prints.
std::string platform_help(const std::string& windows_text) {
    return os::IS_WINDOWS ? windows_text : with_luks(windows_text);
}

// Where the Windows text names BitLocker the Linux one names LUKS; nothing else differs.
TEST(HelpText, TheLinuxTextNamesLuks) {
    EXPECT_EQ(HELP_TEXT_POSIX.en, with_luks(ENGLISH_HELP));
    EXPECT_EQ(HELP_TEXT_POSIX.de, with_luks(GERMAN_HELP));
    EXPECT_EQ(HELP_TEXT_POSIX.en.find("BitLocker"), std::string_view::npos);
    EXPECT_EQ(HELP_TEXT_POSIX.de.find("BitLocker"), std::string_view::npos);
    const BiText& platform = os::IS_WINDOWS ? HELP_TEXT_WINDOWS : HELP_TEXT_POSIX;
    EXPECT_EQ(&HELP_TEXT, &platform) << "the build prints its own platform's text";
}

test::ChildRun with_lang(std::optional<std::string> lang, std::vector<std::string> args) {
    test::ChildRun run;
    run.args = std::move(args);
    run.env = {{"QUELM_LANG", std::move(lang)},
               {"LC_ALL", std::nullopt},
               {"LC_MESSAGES", std::nullopt},
               {"LANG", std::nullopt}};
    return run;
}

TEST(QuelmProgram, HelpInBothLanguages) {
    for (const char* option : {"-h", "--help"}) {
        auto en = test::run_quelm(with_lang("en", {option}));
        EXPECT_EQ(en.status, 0);
        EXPECT_EQ(en.out, platform_help(ENGLISH_HELP) + "\n");
        EXPECT_EQ(en.out.size(), os::IS_WINDOWS ? 691u : 686u);
        EXPECT_EQ(en.err, "");
        auto de = test::run_quelm(with_lang("de", {option}));
        EXPECT_EQ(de.status, 0);
        EXPECT_EQ(de.out, platform_help(GERMAN_HELP) + "\n");
        EXPECT_EQ(de.out.size(), os::IS_WINDOWS ? 726u : 721u);
        EXPECT_EQ(de.err, "");
    }
}

TEST(QuelmProgram, VersionInEveryLanguage) {
    for (const char* lang : {"en", "de"}) {
        for (const char* option : {"-V", "--version"}) {
            auto r = test::run_quelm(with_lang(lang, {option, "-x"}));
            EXPECT_EQ(r.status, 0) << option;
            EXPECT_EQ(r.out, "quelm 0.1.1\n") << option;
            EXPECT_EQ(r.err, "") << option;
        }
    }
}

TEST(QuelmProgram, UnknownOptions) {
    for (const char* arg : {"-x", "-", "--HELP", "--dry-run=yes", "-v", "--Gui"}) {
        auto en = test::run_quelm(with_lang("en", {arg, "-h"}));
        EXPECT_EQ(en.status, 2) << arg;
        EXPECT_EQ(en.out, "") << arg;
        EXPECT_EQ(en.err, std::string("Unknown option: ") + arg + " (put paths starting with '-' after '--')\n");
        auto de = test::run_quelm(with_lang("de", {arg}));
        EXPECT_EQ(de.status, 2) << arg;
        EXPECT_EQ(de.err,
                  std::string("Unbekannte Option: ") + arg + " (Pfade, die mit '-' beginnen: nach '--' angeben)\n");
    }
}

TEST(QuelmProgram, HelpBeforeUnknownOptionWins) {
    auto r = test::run_quelm(with_lang("en", {"-h", "-x"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, platform_help(ENGLISH_HELP) + "\n");
    EXPECT_EQ(r.err, "");
}

TEST(QuelmProgram, AfterSeparatorAnOptionIsAPath) {
    // "-h" is planned as a path of the current folder (which has no such item).
    test::ChildRun run = with_lang("en", {"--dry-run", "--", "-h"});
    auto r = test::run_quelm(run);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("\u2717 NOT touched: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("-h \u2013 does not exist\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - std::string("Nothing to delete.\n").size()), "Nothing to delete.\n");
}

// QUELM_LANG decides the language, observed through the help text.
TEST(QuelmProgram, LanguageFromQuelmLang) {
    struct Row {
        std::optional<std::string> quelm_lang;
        std::optional<std::string> lc_all;
        bool german;
    };
    const Row rows[] = {
        {"DE", std::nullopt, true},          {"de-AT", std::nullopt, true},
        {"de_DE.UTF-8", std::nullopt, true}, {"de.", std::nullopt, true},
        {"\"de\"", std::nullopt, true},      {" de\t", std::nullopt, true},
        {"deu", std::nullopt, false},        {"German", std::nullopt, false},
        {"en", "de_DE.UTF-8", false},  // a value that does not name German wins over the system
        {"fr", "de_DE.UTF-8", false},        {"d", "de_DE.UTF-8", false},
        {"", "de_DE.UTF-8", false},          {"\" de\"", "de_DE.UTF-8", false},
        {std::nullopt, std::nullopt, false},
    };
    for (const Row& row : rows) {
        test::ChildRun run = with_lang(row.quelm_lang, {"--help"});
        run.env.emplace_back("LC_ALL", row.lc_all);
        auto r = test::run_quelm(run);
        const std::string label = row.quelm_lang ? "[" + *row.quelm_lang + "]" : "(unset)";
        EXPECT_EQ(r.status, 0) << label;
        EXPECT_EQ(r.out.size(), (row.german ? 726u : 691u) - (os::IS_WINDOWS ? 0u : 5u)) << label;
        EXPECT_EQ(r.out, platform_help(row.german ? GERMAN_HELP : ENGLISH_HELP) + "\n") << label;
    }
}

}  // namespace
}  // namespace quelm
