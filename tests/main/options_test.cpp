/*
 * Checks how command-line arguments are parsed and which texts and exit statuses follow from them,
 * first by calling parse_arguments directly and then by running the quelm program as a child
 * process. Tables of rows drive most of the tests, with the joined arguments as the label of a
 * failure. The help texts are held here as literal copies and compared through
 * is_spec_text_with_insertions, which tolerates new lines in two places; for a POSIX build
 * with_luks first adapts the copy. Child runs are set up by with_lang, which fixes the language so
 * that the locale of the machine running the tests does not matter.
 */
#include "main/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/path.h"
#include "support/child.h"

namespace quelm {
namespace {

using Action = ParsedArguments::Action;

// Used for the input and for the expected paths alike, so both sides of a comparison are in the
// platform's native path form.
std::vector<os::PathString> arguments_from_utf8(const std::vector<std::string>& args) {
    std::vector<os::PathString> out;
    for (const auto& a : args) out.push_back(os::from_utf8(a));
    return out;
}

// Arguments are judged from left to right, and the first one that settles the action wins: "-x -h"
// is an unknown option, "-h -x" is help. After "--" nothing is an option any more, not even a
// second "--".
TEST(ParseArguments, Table) {
    struct Row {
        std::vector<std::string> args;
        Action action;
        std::vector<std::string> paths;
        // The rows fill these fields by position and leave the rest at their defaults. A new field
        // belongs at the end with a default of its own; put in the middle, it would shift the
        // values of the existing rows.
        bool gui = false;
        bool dry_run = false;
        std::string unknown = "";
        bool free_space = false;
        bool trash = false;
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
        {{"--trash"}, Action::Run, {}, false, false, "", false, true},
        {{"--dry-run", "--trash"}, Action::Run, {}, false, true, "", false, true},
        {{"--trash", "p"}, Action::Run, {"p"}, false, false, "", false, true},  // refused by the entry, not here
        {{"--", "--trash"}, Action::Run, {"--trash"}},
        {{"--Trash"}, Action::UnknownOption, {}, false, false, "--Trash"},
        {{"--trash=yes"}, Action::UnknownOption, {}, false, false, "--trash=yes"},
        {{"--verify", "a"}, Action::Run, {"a"}, false, false, "", false, false, true},
        {{"a", "--dry-run", "--verify"}, Action::Run, {"a"}, false, true, "", false, false, true},
        {{"--", "--verify"}, Action::Run, {"--verify"}},
        {{"--verify=yes"}, Action::UnknownOption, {}, false, false, "--verify=yes"},
    };
    for (const Row& row : rows) {
        std::string name;
        // Brackets keep empty and blank arguments visible: the row "--", "--gui", "-x", "" is
        // labelled [--][--gui][-x][].
        for (const auto& a : row.args) name += "[" + a + "]";
        const ParsedArguments parsed = parse_arguments(arguments_from_utf8(row.args));
        EXPECT_EQ(parsed.action, row.action) << name;
        // The command line is compared only for a run; for help, version and errors its contents
        // are left open.
        if (row.action == Action::Run) {
            EXPECT_EQ(parsed.command_line.paths, arguments_from_utf8(row.paths)) << name;
            EXPECT_EQ(parsed.command_line.gui, row.gui) << name;
            EXPECT_EQ(parsed.command_line.dry_run, row.dry_run) << name;
            EXPECT_EQ(parsed.command_line.free_space, row.free_space) << name;
            EXPECT_EQ(parsed.command_line.trash, row.trash) << name;
            EXPECT_EQ(parsed.command_line.verify, row.verify) << name;
        }
        // The option is reported exactly as typed, value included: "--dry-run=yes" comes back
        // whole, not cut at the '='.
        if (row.action == Action::UnknownOption) {
            EXPECT_EQ(parsed.unknown, os::from_utf8(row.unknown)) << name;
        }
    }
}

// The parentheses matter: braces would choose the initializer-list constructor and give the two
// characters "@a" instead of 64 times 'a'.
const std::string DIGEST_A(64, 'a');
// Differs from DIGEST_A in the last of its 64 digits only, so a comparison that stops early would
// take the two for equal.
const std::string DIGEST_B = std::string(63, 'a') + "b";

// Covers --json and --confirm-plan: the values they take, and the combinations that end as a usage
// error instead of an unknown option.
TEST(ParseArguments, ScriptOptions) {
    struct Row {
        std::vector<std::string> args;
        Action action;
        bool json = false;
        std::string confirm_plan = "";  // "": none
        // The expected message as a pointer to its text object, so a row names the message itself
        // and does not depend on its wording. It stays null in rows that expect no usage error.
        const BiText* usage = nullptr;
        // The values that go into the message, in order. For BAD_DIGEST that is the rejected
        // digest, for DO_NOT_COMBINE the two options.
        std::vector<std::string> usage_values = {};
    };
    // The value must be attached with '=': in "--confirm-plan p" the "p" is not taken as the
    // digest. The bad digests miss the rule in different ways: 3 characters, 64 with a 'g' that is
    // no hexadecimal digit, and 65. Repeating the same digest is accepted, a different second one
    // is not. The conflict rows name the options in a fixed order, --confirm-plan first, wherever
    // they stand among the arguments.
    const Row rows[] = {
        {{"--json", "p"}, Action::Run, true},
        {{"p", "--json", "--dry-run"}, Action::Run, true},
        {{"--confirm-plan=" + DIGEST_A, "p"}, Action::Run, false, DIGEST_A},
        // Upper case is the same digest, written as the program writes it.
        {{"--confirm-plan=" + std::string(64, 'A'), "p", "--json"}, Action::Run, true, DIGEST_A},
        {{"--confirm-plan=" + DIGEST_A, "--confirm-plan=" + DIGEST_A, "p"}, Action::Run, false, DIGEST_A},
        {{"--", "--confirm-plan=" + DIGEST_A}, Action::Run},  // a path after the separator
        {{"--confirm-plan", "p"}, Action::UsageError, false, "", &NO_DIGEST},
        {{"--confirm-plan=", "p"}, Action::UsageError, false, "", &NO_DIGEST},
        {{"--confirm-plan=abc", "p"}, Action::UsageError, false, "", &BAD_DIGEST, {"abc"}},
        {{"--confirm-plan=" + std::string(63, 'a') + "g", "p"}, Action::UsageError, false, "", &BAD_DIGEST,
         {std::string(63, 'a') + "g"}},
        {{"--confirm-plan=" + DIGEST_A + "a", "p"}, Action::UsageError, false, "", &BAD_DIGEST, {DIGEST_A + "a"}},
        // A name that cannot break the message's line.
        {{"--confirm-plan=a\nb", "p"}, Action::UsageError, false, "", &BAD_DIGEST, {"a\\nb"}},
        {{"--confirm-plan=" + DIGEST_A, "--confirm-plan=" + DIGEST_B, "p"}, Action::UsageError, false, "",
         &TWO_DIGESTS},
        {{"--confirm-plan=" + DIGEST_A, "--dry-run", "p"}, Action::UsageError, false, "", &DO_NOT_COMBINE,
         {"--confirm-plan", "--dry-run"}},
        {{"--gui", "p", "--confirm-plan=" + DIGEST_A}, Action::UsageError, false, "", &DO_NOT_COMBINE,
         {"--confirm-plan", "--gui"}},
        {{"--json", "--gui", "p"}, Action::UsageError, false, "", &DO_NOT_COMBINE, {"--json", "--gui"}},
        {{"--json"}, Action::UsageError, false, "", &NEEDS_PATHS, {"--json"}},
        {{"--confirm-plan=" + DIGEST_A}, Action::UsageError, false, "", &NEEDS_PATHS, {"--confirm-plan"}},
        // Only this exact form takes a value.
        {{"--json=yes", "p"}, Action::UnknownOption},
        {{"--Confirm-Plan=" + DIGEST_A, "p"}, Action::UnknownOption},
        {{"--confirm-plans=" + DIGEST_A, "p"}, Action::UnknownOption},
        {{"--confirm-plan:" + DIGEST_A, "p"}, Action::UnknownOption},
        {{"-h", "--confirm-plan=abc"}, Action::Help},
        {{"--confirm-plan=abc", "-h"}, Action::UsageError, false, "", &BAD_DIGEST, {"abc"}},
    };
    for (const Row& row : rows) {
        std::string name;
        for (const auto& a : row.args) name += "[" + a + "]";
        const ParsedArguments parsed = parse_arguments(arguments_from_utf8(row.args));
        EXPECT_EQ(parsed.action, row.action) << name;
        if (row.action == Action::Run) {
            EXPECT_EQ(parsed.command_line.json, row.json) << name;
            // No digest and the row's "" meet here: value_or turns a missing digest into the empty
            // string.
            EXPECT_EQ(parsed.command_line.confirm_plan.value_or(""), row.confirm_plan) << name;
        }
        if (row.action == Action::UsageError) {
            // Compares addresses, not wording: another text object with the same words would fail.
            EXPECT_EQ(parsed.usage, row.usage) << name;
            EXPECT_EQ(parsed.usage_values, row.usage_values) << name;
        }
    }
}

TEST(ParseArguments, InvalidUnicodeIsAPathWhateverItsFirstCharacter) {
    // POSIX: bytes that are not UTF-8; Windows: an unpaired surrogate.
    os::PathString bad;
    // The leading '-' would normally make this an option; the invalid unit after it is what turns
    // it into a path.
    bad += static_cast<os::PathChar>('-');
    bad += static_cast<os::PathChar>(sizeof(os::PathChar) == 1 ? 0xFF : 0xD800);
    // A precondition of the test: were this string valid Unicode, the checks below would be about
    // an ordinary unknown option.
    ASSERT_FALSE(os::is_valid_unicode(bad));
    const ParsedArguments parsed = parse_arguments({bad, os::from_utf8("--dry-run")});
    EXPECT_EQ(parsed.action, Action::Run);
    // The path must arrive unit for unit, with no replacement character, since a changed name
    // would point to a different file.
    EXPECT_EQ(parsed.command_line.paths, std::vector<os::PathString>{bad});
    // Such a path does not end the options as "--" does; what follows it is still parsed.
    EXPECT_TRUE(parsed.command_line.dry_run);
}

// The usage texts, byte for byte as the users see them.
const std::string ENGLISH_HELP = R"(quelm – securely delete files and folders

Usage:
  quelm                       open GUI (drag & drop)
  quelm [OPTIONS] PATH...     show paths, confirm, delete

Options:
  --gui        confirm in the GUI (for the context menu)
  --dry-run    only show what would be deleted
  --           everything after this is a path
  -h, --help   help
  -V           version

Note: on SSDs, secure deletion is only truly effective with full-disk
encryption turned on (FileVault/BitLocker).

Language follows the system; override with QUELM_LANG=de or QUELM_LANG=en.)";

// Kept as UTF-8, where an umlaut takes two bytes and the en dash three, so the size checked in
// ExactBytes is larger than the number of characters. There is no line break after the last line.
const std::string GERMAN_HELP = R"(quelm – Dateien und Ordner sicher löschen

Aufruf:
  quelm                       GUI öffnen (Drag & Drop)
  quelm [OPTIONEN] PFAD...    Pfade anzeigen, bestätigen, löschen

Optionen:
  --gui        Bestätigung in der GUI (für Kontextmenü)
  --dry-run    Nur anzeigen, was gelöscht würde
  --           Alles danach ist ein Pfad
  -h, --help   Hilfe
  -V           Version

Hinweis: Auf SSDs ist sicheres Löschen nur mit aktiver Vollverschlüsselung
(FileVault/BitLocker) wirklich wirksam.

Sprache folgt dem System; ändern mit QUELM_LANG=de oder QUELM_LANG=en.)";

// Splits at each '\n' and keeps empty lines, also the one after a final break: "a\nb\n" gives "a",
// "b" and "". That extra line is how a trailing line break gets noticed in the comparison.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
        lines.push_back(text.substr(from, at - from));
    // The rest after the last break, which may be empty; an empty text therefore gives one empty
    // line, not none.
    lines.push_back(text.substr(from));
    return lines;
}

// Whether `shown` is the usage text `spec` with, at most, lines inserted where
// new run modes go (after the "[OPTIONS] PATH..." line) and where new options
// go (after the "--dry-run" line), each indented like its block: every line of
// `spec` whole and in order, and nothing else changed.
::testing::AssertionResult is_spec_text_with_insertions(const std::string& shown, const std::string& spec) {
    const std::vector<std::string> want = lines_of(spec), got = lines_of(shown);
    // Index into the shown lines. It runs ahead of w by the number of inserted lines passed so
    // far.
    std::size_t g = 0;
    for (std::size_t w = 0; w < want.size(); ++w) {
        // Also reached when the insertion loop below ran to the end of the shown text without
        // meeting the next expected line.
        if (g >= got.size()) return ::testing::AssertionFailure() << "line " << w + 1 << " is missing: " << want[w];
        if (got[g] != want[w])
            return ::testing::AssertionFailure() << "line " << g + 1 << " is \"" << got[g] << "\", not \"" << want[w] << "\"";
        ++g;
        // The '[' tells the usage line with options from the plain "quelm" line above it, and the
        // prefix fits the English and the German text. The blank after "--dry-run" keeps longer
        // option names from matching.
        const bool insertion_point = want[w].starts_with("  quelm [") || want[w].starts_with("  --dry-run ");
        // The second condition guards want[w + 1] below, which does not exist for the last line.
        if (!insertion_point || w + 1 == want.size()) continue;
        // Skips inserted lines until the next expected one, which the outer loop then compares.
        // After the usage line that is the empty line closing the block; after "--dry-run" it is
        // the "--" line, so an empty line there is refused, as is one made of blanks only.
        for (; g < got.size() && got[g] != want[w + 1]; ++g)
            if (!got[g].starts_with("  ") || got[g].find_first_not_of(' ') == std::string::npos)
                return ::testing::AssertionFailure() << "inserted line " << g + 1 << " is not a line of its block: \""
                                                     << got[g] << "\"";
    }
    // Catches surplus text at the end. A final line break lands here, as lines_of turns it into
    // one more empty line.
    if (g != got.size()) return ::testing::AssertionFailure() << "text after the last line: " << got[g];
    return ::testing::AssertionSuccess();
}

// The texts above are the published ones, of their published lengths.
TEST(HelpText, ExactBytes) {
    // Pins the copies themselves, so an accidental edit to one shows up here and not as a puzzling
    // mismatch with the program's text.
    EXPECT_EQ(ENGLISH_HELP.size(), 557u);
    EXPECT_EQ(GERMAN_HELP.size(), 573u);
    // The Windows texts are compared on every platform, because both variants are compiled into
    // each build.
    EXPECT_TRUE(is_spec_text_with_insertions(std::string(HELP_TEXT_WINDOWS.en), ENGLISH_HELP));
    EXPECT_TRUE(is_spec_text_with_insertions(std::string(HELP_TEXT_WINDOWS.de), GERMAN_HELP));
}

// The check takes new option and mode lines in their places, and nothing else.
TEST(HelpText, TheCheckTakesInsertedLinesOnlyWhereTheyBelong) {
    // Replaces the first occurrence in its own copy of the text.
    auto replaced = [](std::string text, const std::string& what, const std::string& with) {
        const std::size_t at = text.find(what);
        // Without this check a mistyped search string would leave the text unchanged, and a row
        // that expects acceptance would pass without testing anything.
        EXPECT_NE(at, std::string::npos) << what;
        return at == std::string::npos ? text : text.replace(at, what.size(), with);
    };
    // These carry their line break, so that a replacement adds or moves whole lines. They must
    // match ENGLISH_HELP to the blank.
    const std::string dry_run = "  --dry-run    only show what would be deleted\n";
    const std::string usage = "  quelm [OPTIONS] PATH...     show paths, confirm, delete\n";
    const std::string option = "  --json       the plan as JSON\n";
    // The refused rows fail at different points. An option after "-V" meets the empty line
    // expected there, as "-V" is no insertion point; an unindented line after "--dry-run" fails
    // inside the insertion loop; a dropped line makes the next one stand in its place.
    const struct {
        const char* name;
        std::string text;
        bool taken;
    } rows[] = {
        {"as published", ENGLISH_HELP, true},
        {"an option after --dry-run", replaced(ENGLISH_HELP, dry_run, dry_run + option), true},
        {"a long option on two lines",
         replaced(ENGLISH_HELP, dry_run, dry_run + "  --confirm-plan=DIGEST\n               delete only that plan\n"),
         true},
        {"a run mode after the usage line",
         replaced(ENGLISH_HELP, usage, usage + "  quelm --trash               empty the trash\n"), true},
        {"an option before --dry-run", replaced(ENGLISH_HELP, dry_run, option + dry_run), false},
        {"an option at the end of the block", replaced(ENGLISH_HELP, "  -V           version\n",
                                                       "  -V           version\n" + option),
         false},
        {"a blank line after --dry-run", replaced(ENGLISH_HELP, dry_run, dry_run + "\n"), false},
        {"an unindented line after --dry-run", replaced(ENGLISH_HELP, dry_run, dry_run + "--json\n"), false},
        {"a line dropped", replaced(ENGLISH_HELP, "  -V           version\n", ""), false},
        {"a space changed", replaced(ENGLISH_HELP, "  --gui        confirm", "  --gui       confirm"), false},
        {"the dash a hyphen", replaced(ENGLISH_HELP, "quelm \u2013 securely", "quelm - securely"), false},
        {"a final line break", ENGLISH_HELP + "\n", false},
        {"the last line cut short", ENGLISH_HELP.substr(0, ENGLISH_HELP.size() - 1), false},
        {"two lines swapped", replaced(ENGLISH_HELP, "  -h, --help   help\n  -V           version\n",
                                       "  -V           version\n  -h, --help   help\n"),
         false},
    };
    // The explicit bool is needed because AssertionResult does not convert implicitly for
    // EXPECT_EQ.
    for (const auto& row : rows)
        EXPECT_EQ(bool(is_spec_text_with_insertions(row.text, ENGLISH_HELP)), row.taken) << row.name;
}

// The Windows text with LUKS where it names BitLocker.
std::string with_luks(std::string text) {
    // Includes the parentheses, so the sentence around the names stays untouched. Only the first
    // occurrence is replaced.
    const std::string bitlocker = "(FileVault/BitLocker)";
    const std::size_t at = text.find(bitlocker);
    EXPECT_NE(at, std::string::npos);
    // If the name is missing, the test has already failed above; skipping the replacement avoids
    // the exception that replace throws for npos.
    if (at != std::string::npos) text.replace(at, bitlocker.size(), "(FileVault/LUKS)");
    return text;
}

// What this build prints.
std::string platform_help(const std::string& windows_text) {
    // Adapts the literal copy, not the program's output, so the child's text is compared as it was
    // printed.
    return os::IS_WINDOWS ? windows_text : with_luks(windows_text);
}

// Where the Windows text names BitLocker the Linux one names LUKS; nothing else differs.
TEST(HelpText, TheLinuxTextNamesLuks) {
    EXPECT_TRUE(is_spec_text_with_insertions(std::string(HELP_TEXT_POSIX.en), with_luks(ENGLISH_HELP)));
    EXPECT_TRUE(is_spec_text_with_insertions(std::string(HELP_TEXT_POSIX.de), with_luks(GERMAN_HELP)));
    // Stricter than the two checks above: lines inserted since then must be the same on both
    // platforms too, not merely be in a permitted place.
    EXPECT_EQ(HELP_TEXT_POSIX.en, with_luks(std::string(HELP_TEXT_WINDOWS.en)));
    EXPECT_EQ(HELP_TEXT_POSIX.de, with_luks(std::string(HELP_TEXT_WINDOWS.de)));
    // with_luks replaces one mention only, so a second one elsewhere in the text would pass the
    // comparison above and is caught here.
    EXPECT_EQ(HELP_TEXT_POSIX.en.find("BitLocker"), std::string_view::npos);
    EXPECT_EQ(HELP_TEXT_POSIX.de.find("BitLocker"), std::string_view::npos);
    const BiText& platform = os::IS_WINDOWS ? HELP_TEXT_WINDOWS : HELP_TEXT_POSIX;
    // Compares addresses, so HELP_TEXT has to be the chosen object itself and not an equal copy.
    EXPECT_EQ(&HELP_TEXT, &platform) << "the build prints its own platform's text";
}

// Prepares a child run with a given QUELM_LANG, or with none for nullopt.
test::ChildRun with_lang(std::optional<std::string> lang, std::vector<std::string> args) {
    test::ChildRun run;
    run.args = std::move(args);
    // The system's locale variables are unset as well; otherwise a run without QUELM_LANG would
    // follow the machine's own language.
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
        // An assertion that ends the test, because the next line cuts off the last character
        // without looking at it. The cut is needed: the comparison refuses a final line break.
        ASSERT_TRUE(en.out.ends_with("\n")) << option;
        EXPECT_TRUE(is_spec_text_with_insertions(en.out.substr(0, en.out.size() - 1), platform_help(ENGLISH_HELP)));
        EXPECT_EQ(en.err, "");
        auto de = test::run_quelm(with_lang("de", {option}));
        EXPECT_EQ(de.status, 0);
        ASSERT_TRUE(de.out.ends_with("\n")) << option;
        EXPECT_TRUE(is_spec_text_with_insertions(de.out.substr(0, de.out.size() - 1), platform_help(GERMAN_HELP)));
        EXPECT_EQ(de.err, "");
    }
}

TEST(QuelmProgram, VersionInEveryLanguage) {
    for (const char* lang : {"en", "de"}) {
        for (const char* option : {"-V", "--version"}) {
            // The "-x" behind it must not matter, as -V has already settled the action. The output
            // is the same in both languages.
            auto r = test::run_quelm(with_lang(lang, {option, "-x"}));
            EXPECT_EQ(r.status, 0) << option;
            EXPECT_EQ(r.out, "quelm 0.1.1\n") << option;
            EXPECT_EQ(r.err, "") << option;
        }
    }
}

TEST(QuelmProgram, UnknownOptions) {
    for (const char* arg : {"-x", "-", "--HELP", "--dry-run=yes", "-v", "--Gui"}) {
        // The "-h" comes too late to rescue the run: the unknown option before it decides.
        auto en = test::run_quelm(with_lang("en", {arg, "-h"}));
        EXPECT_EQ(en.status, 2) << arg;
        EXPECT_EQ(en.out, "") << arg;
        // The message goes to standard error and standard output stays empty, so a script reading
        // the output never takes an error for a result.
        EXPECT_EQ(en.err, std::string("Unknown option: ") + arg + " (put paths starting with '-' after '--')\n");
        auto de = test::run_quelm(with_lang("de", {arg}));
        EXPECT_EQ(de.status, 2) << arg;
        EXPECT_EQ(de.err,
                  std::string("Unbekannte Option: ") + arg + " (Pfade, die mit '-' beginnen: nach '--' angeben)\n");
    }
}

TEST(QuelmProgram, ScriptOptionUsageErrorsInBothLanguages) {
    struct Row {
        std::vector<std::string> args;
        // The messages stand here without their line break, which the comparison adds.
        const char* en;
        const char* de;
    };
    // These follow the messages through to the user, with the values filled in: "xyz" appears
    // inside the sentence. Conflicts are typed here with --confirm-plan or --json last, yet the
    // message names it first.
    const Row rows[] = {
        {{"--confirm-plan", "p"}, "--confirm-plan needs the digest of the reviewed plan: --confirm-plan=DIGEST",
         "--confirm-plan braucht den Digest des gepr\u00fcften Plans: --confirm-plan=DIGEST"},
        {{"--confirm-plan=xyz", "p"}, "Not a plan digest: xyz (64 hexadecimal digits expected)",
         "Kein Plan-Digest: xyz (64 Hexadezimalziffern erwartet)"},
        {{"--confirm-plan=" + DIGEST_A, "--confirm-plan=" + DIGEST_B, "p"},
         "--confirm-plan is given twice with different digests",
         "--confirm-plan ist zweimal mit verschiedenen Digests angegeben"},
        {{"--dry-run", "--confirm-plan=" + DIGEST_A, "p"}, "--confirm-plan cannot be combined with --dry-run",
         "--confirm-plan l\u00e4sst sich nicht mit --dry-run verbinden"},
        {{"--gui", "--confirm-plan=" + DIGEST_A, "p"}, "--confirm-plan cannot be combined with --gui",
         "--confirm-plan l\u00e4sst sich nicht mit --gui verbinden"},
        {{"--gui", "--json", "p"}, "--json cannot be combined with --gui",
         "--json l\u00e4sst sich nicht mit --gui verbinden"},
        {{"--json"}, "--json needs at least one path", "--json braucht mindestens einen Pfad"},
    };
    for (const Row& row : rows) {
        const std::string name = row.args.front();
        auto en = test::run_quelm(with_lang("en", row.args));
        // Status 2 marks a wrong command line; a run that was understood but failed ends with 1,
        // as in AfterSeparatorAnOptionIsAPath.
        EXPECT_EQ(en.status, 2) << name;
        EXPECT_EQ(en.out, "") << name;
        EXPECT_EQ(en.err, std::string(row.en) + "\n") << name;
        auto de = test::run_quelm(with_lang("de", row.args));
        EXPECT_EQ(de.status, 2) << name;
        EXPECT_EQ(de.err, std::string(row.de) + "\n") << name;
    }
}

TEST(QuelmProgram, HelpBeforeUnknownOptionWins) {
    auto r = test::run_quelm(with_lang("en", {"-h", "-x"}));
    EXPECT_EQ(r.status, 0);
    // An exact comparison with the program's own text, inserted lines included, where
    // HelpInBothLanguages compares with the literal copy.
    EXPECT_EQ(r.out, std::string(HELP_TEXT.en) + "\n");
    EXPECT_EQ(r.err, "");
}

TEST(QuelmProgram, AfterSeparatorAnOptionIsAPath) {
    // "-h" is planned as a path of the current folder (which has no such item).
    test::ChildRun run = with_lang("en", {"--dry-run", "--", "-h"});
    auto r = test::run_quelm(run);
    // Not 2: the arguments were accepted, and the run failed because the item does not exist.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Two separate searches, so that whatever the program prints between the heading and "-h"
    // stays open.
    EXPECT_NE(r.err.find("\u2717 NOT touched: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("-h \u2013 does not exist\n"), std::string::npos) << r.err;
    // Compares the tail only, which makes this the last line on standard error.
    EXPECT_EQ(r.err.substr(r.err.size() - std::string("Nothing to delete.\n").size()), "Nothing to delete.\n");
}

// QUELM_LANG decides the language, observed through the help text.
TEST(QuelmProgram, LanguageFromQuelmLang) {
    struct Row {
        std::optional<std::string> quelm_lang;
        std::optional<std::string> lc_all;
        bool german;
    };
    // "de" counts in upper case too, alone or followed by '-', '_' or '.', while "deu" and
    // "German" do not. Blanks around the value and a pair of quotes are ignored, but not a blank
    // inside the quotes. An empty value still counts as set, so it gives English even under a
    // German LC_ALL.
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
        // A second LC_ALL entry behind the unset one from with_lang; the rows about precedence
        // rely on the later entry taking effect.
        run.env.emplace_back("LC_ALL", row.lc_all);
        auto r = test::run_quelm(run);
        // Keeps the two cases apart: an empty value shows as [], a missing variable as (unset).
        const std::string label = row.quelm_lang ? "[" + *row.quelm_lang + "]" : "(unset)";
        EXPECT_EQ(r.status, 0) << label;
        EXPECT_EQ(r.out, std::string(row.german ? HELP_TEXT.de : HELP_TEXT.en) + "\n") << label;
        // The line above proves which of the program's texts was chosen; this one ties it to the
        // literal copy, so two swapped texts would be noticed.
        EXPECT_TRUE(is_spec_text_with_insertions(r.out.substr(0, r.out.size() - 1),
                                                 platform_help(row.german ? GERMAN_HELP : ENGLISH_HELP)))
            << label;
    }
}

}  // namespace
}  // namespace quelm
