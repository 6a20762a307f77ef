#pragma once
// The command line: classification of the arguments and the texts that end
// the process before any run mode.

#include <optional>
#include <string>
#include <vector>

#include "lang/lang.h"
#include "os/path.h"
#include "quelm_version.h"

namespace quelm {

struct CommandLine {
    std::vector<os::PathString> paths;  // as received, in order; "" stays a path
    bool gui = false;
    bool dry_run = false;
    bool verify = false;  // read each overwrite back before the file is cut
    bool free_space = false;  // overwrite the free space of the volume the one path lies on
    bool trash = false;  // plan the Recycle Bin / Trash instead of paths
    bool json = false;                        // "--json": JSON Lines on standard output
    std::optional<std::string> confirm_plan;  // "--confirm-plan=DIGEST": the digest, lower case
};

struct ParsedArguments {
    enum class Action { Run, Help, Version, UnknownOption, UsageError } action = Action::Run;
    CommandLine command_line;  // complete only for Action::Run
    os::PathString unknown;    // the argument as given, for Action::UnknownOption
    // For Action::UsageError: the message, and what goes into it (the
    // malformed digest as given, or the options that do not combine).
    const BiText* usage = nullptr;
    std::vector<std::string> usage_values;
};

// Classifies the arguments (without the program name) strictly in order; help,
// version and an unknown option act when they are met.
ParsedArguments parse_arguments(const std::vector<os::PathString>& args);

// The usage text names the full-disk encryption of the platform it runs on.
#define QUELM_HELP_TEXT(ENCRYPTION) \
    BiText{ \
        "quelm \u2013 securely delete files and folders\n" \
        "\n" \
        "Usage:\n" \
        "  quelm                       open GUI (drag & drop)\n" \
        "  quelm [OPTIONS] PATH...     show paths, confirm, delete\n" \
        "  quelm --free-space PATH     overwrite the free space of PATH's volume\n" \
        "  quelm --trash               empty the Recycle Bin / Trash securely\n" \
        "\n" \
        "Options:\n" \
        "  --gui        confirm in the GUI (for the context menu)\n" \
        "  --dry-run    only show what would be deleted\n" \
        "  --json       plan and report as JSON Lines (for scripts)\n" \
        "  --confirm-plan=DIGEST\n" \
        "               delete without asking if the plan's digest is DIGEST\n" \
        "  --verify     read back what the overwrite left on the disk\n" \
        "  --           everything after this is a path\n" \
        "  -h, --help   help\n" \
        "  -V           version\n" \
        "\n" \
        "Note: on SSDs, secure deletion is only truly effective with full-disk\n" \
        "encryption turned on (FileVault/" ENCRYPTION ").\n" \
        "\n" \
        "Language follows the system; override with QUELM_LANG=de or QUELM_LANG=en.", \
        "quelm \u2013 Dateien und Ordner sicher l\u00f6schen\n" \
        "\n" \
        "Aufruf:\n" \
        "  quelm                       GUI \u00f6ffnen (Drag & Drop)\n" \
        "  quelm [OPTIONEN] PFAD...    Pfade anzeigen, best\u00e4tigen, l\u00f6schen\n" \
        "  quelm --free-space PFAD     freien Platz seines Datentr\u00e4gers \u00fcberschreiben\n" \
        "  quelm --trash               Papierkorb sicher leeren\n" \
        "\n" \
        "Optionen:\n" \
        "  --gui        Best\u00e4tigung in der GUI (f\u00fcr Kontextmen\u00fc)\n" \
        "  --dry-run    Nur anzeigen, was gel\u00f6scht w\u00fcrde\n" \
        "  --json       Plan und Bericht als JSON Lines (f\u00fcr Skripte)\n" \
        "  --confirm-plan=DIGEST\n" \
        "               ohne R\u00fcckfrage l\u00f6schen, wenn der Digest des Plans DIGEST ist\n" \
        "  --verify     Zur\u00fccklesen, was das \u00dcberschreiben auf der Platte lie\u00df\n" \
        "  --           Alles danach ist ein Pfad\n" \
        "  -h, --help   Hilfe\n" \
        "  -V           Version\n" \
        "\n" \
        "Hinweis: Auf SSDs ist sicheres L\u00f6schen nur mit aktiver Vollverschl\u00fcsselung\n" \
        "(FileVault/" ENCRYPTION ") wirklich wirksam.\n" \
        "\n" \
        "Sprache folgt dem System; \u00e4ndern mit QUELM_LANG=de oder QUELM_LANG=en.", \
}
inline constexpr BiText HELP_TEXT_WINDOWS = QUELM_HELP_TEXT("BitLocker");
inline constexpr BiText HELP_TEXT_POSIX = QUELM_HELP_TEXT("LUKS");
#undef QUELM_HELP_TEXT
inline constexpr const BiText& HELP_TEXT = os::IS_WINDOWS ? HELP_TEXT_WINDOWS : HELP_TEXT_POSIX;

// --trash plans the bin alone: paths beside it are refused.
inline constexpr BiText TRASH_COMBINED{
    "--trash cannot be combined with {arg}",
    "--trash kann nicht mit {arg} kombiniert werden",
};

inline constexpr std::string_view VERSION_LINE = "quelm " QUELM_VERSION;

inline constexpr BiText FREE_SPACE_NEEDS_ONE_PATH{
    "--free-space takes exactly one folder or drive",
    "--free-space nimmt genau einen Ordner oder ein Laufwerk",
};

// The usage errors of the script options (exit status 2).
inline constexpr BiText NO_DIGEST{
    "--confirm-plan needs the digest of the reviewed plan: --confirm-plan=DIGEST",
    "--confirm-plan braucht den Digest des gepr\u00fcften Plans: --confirm-plan=DIGEST",
};
inline constexpr BiText BAD_DIGEST{
    "Not a plan digest: {digest} (64 hexadecimal digits expected)",
    "Kein Plan-Digest: {digest} (64 Hexadezimalziffern erwartet)",
};
inline constexpr BiText TWO_DIGESTS{
    "--confirm-plan is given twice with different digests",
    "--confirm-plan ist zweimal mit verschiedenen Digests angegeben",
};
inline constexpr BiText DO_NOT_COMBINE{
    "{option} cannot be combined with {other}",
    "{option} l\u00e4sst sich nicht mit {other} verbinden",
};
inline constexpr BiText NEEDS_PATHS{
    "{option} needs at least one path",
    "{option} braucht mindestens einen Pfad",
};

inline constexpr BiText UNKNOWN_OPTION{
    "Unknown option: {arg} (put paths starting with '-' after '--')",
    "Unbekannte Option: {arg} (Pfade, die mit '-' beginnen: nach '--' angeben)",
};

}  // namespace quelm
