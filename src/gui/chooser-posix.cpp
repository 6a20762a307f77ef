// The file chooser on Linux: the desktop portal's FileChooser over D-Bus
// where one answers, else zenity or kdialog when installed, else none.
#include <dbus/dbus.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gui/chooser.h"
#include "gui/texts.h"
#include "lang/lang.h"

// Lets the user pick files or a folder in a dialog run by another process and hands back local
// paths, an error text, or neither when the user cancelled. available() has to run before
// choose(): it probes the session bus first and PATH second, and remembers the one way that
// choose() then takes. On the portal a method call opens the dialog and a later signal brings the
// answer; a tool prints the paths to a pipe and tells by its exit status how it ended. Either way
// the calling thread blocks until the dialog is over, and paths and error are not both filled.
extern char** environ;

namespace quelm {
namespace {

namespace t = gui_text;

constexpr const char* PORTAL = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* FILE_CHOOSER = "org.freedesktop.portal.FileChooser";
constexpr const char* REQUEST = "org.freedesktop.portal.Request";
// Long enough for the portal to start on demand.
constexpr int PROBE_TIMEOUT_MS = 10000;

// Makes two lowercase digits per random byte: 0xa7 becomes "a7", so 8 bytes give 16 characters.
std::string random_hex(int bytes) {
    std::random_device device;
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        const unsigned v = device() & 0xff;
        out += digits[v >> 4];
        out += digits[v & 15];
    }
    return out;
}

std::string failed(std::string_view why) { return format_text(t::CHOOSER_FAILED.pick(), {why}); }

// The session bus, without letting libdbus start one of its own (X11
// autolaunch) where the session has none.
std::optional<std::string> session_bus_address() {
    // A variable that is set but empty counts as unset, here and for the runtime directory.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        std::string socket = std::string(runtime) + "/bus";
        struct stat st {};
        // The path must be a socket that exists now. Without an address Bus stays unconnected, and
        // portal_answers then reports no portal.
        if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + socket;
    }
    return std::nullopt;
}

// A private connection of the calling thread, closed with the object.
class Bus {
public:
    // Any step that fails leaves connection_ null instead of throwing, so users of a Bus must test
    // get() first.
    Bus() {
        // The local static makes this run once per process, before the first connection is opened,
        // however many Bus objects follow.
        static const bool threads = dbus_threads_init_default();
        (void)threads;
        auto address = session_bus_address();
        if (!address) return;
        DBusError error;
        dbus_error_init(&error);
        connection_ = dbus_connection_open_private(address->c_str(), &error);
        // Registering gives the connection its unique name on the bus, which portal_choose needs
        // to work out the request path. A connection that opened but could not register is of no
        // use and is closed.
        if (connection_ && !dbus_bus_register(connection_, &error)) close();
        // With this flag on, libdbus ends the whole process when the bus goes away. With it off,
        // the loss shows up as a failed call or read.
        if (connection_) dbus_connection_set_exit_on_disconnect(connection_, false);
        dbus_error_free(&error);
    }
    ~Bus() { close(); }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;
    DBusConnection* get() const { return connection_; }

private:
    void close() {
        if (!connection_) return;
        // libdbus requires a private connection to be closed explicitly before its last reference
        // is dropped; unref alone is not enough.
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
        connection_ = nullptr;
    }
    DBusConnection* connection_ = nullptr;
};

// Owns one reference to a message, or none when m is null, and drops it at the end of the scope.
// Copying is disabled because two owners would drop the same reference twice.
struct Message {
    DBusMessage* m = nullptr;
    explicit Message(DBusMessage* message) : m(message) {}
    ~Message() {
        if (m) dbus_message_unref(m);
    }
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
};

// Reads the "version" property of the portal's FileChooser interface. The value itself is not
// looked at: a reply that is not an error shows that the interface is there.
bool portal_answers() {
    Bus bus;
    if (!bus.get()) return false;
    Message call(dbus_message_new_method_call(PORTAL, PORTAL_PATH, "org.freedesktop.DBus.Properties", "Get"));
    if (!call.m) return false;
    const char* interface = FILE_CHOOSER;
    const char* property = "version";
    dbus_message_append_args(call.m, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
    DBusError error;
    dbus_error_init(&error);
    // An error reply, a timeout and a lost connection all come back as null here, so each of them
    // counts as no portal.
    Message reply(dbus_connection_send_with_reply_and_block(bus.get(), call.m, PROBE_TIMEOUT_MS, &error));
    const bool ok = reply.m != nullptr;
    dbus_error_free(&error);
    return ok;
}

// Appends the dictionary entry {key: <value>} of a basic type.
void append_option(DBusMessageIter& dict, const char* key, int type, const void* value) {
    // The variant's signature is the type code as a string, "s" or "b" for the options used here.
    // `value` points to the value: for a string that is the address of the char pointer, for a
    // boolean a dbus_bool_t, which is wider than a C++ bool.
    const char signature[2] = {static_cast<char>(type), '\0'};
    DBusMessageIter entry, variant;
    dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
    dbus_message_iter_append_basic(&variant, type, value);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&dict, &entry);
}

// The "uris" of a Response's results, a{sv}.
std::vector<std::string> uris_of(DBusMessageIter& results) {
    // Results of another shape, or without "uris", give an empty list, which portal_choose returns
    // like a cancelled dialog.
    std::vector<std::string> out;
    if (dbus_message_iter_get_arg_type(&results) != DBUS_TYPE_ARRAY) return out;
    DBusMessageIter entries;
    dbus_message_iter_recurse(&results, &entries);
    for (; dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&entries)) {
        DBusMessageIter entry, variant, list;
        dbus_message_iter_recurse(&entries, &entry);
        if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) continue;
        const char* key = nullptr;
        dbus_message_iter_get_basic(&entry, &key);
        if (std::strcmp(key, "uris") != 0 || !dbus_message_iter_next(&entry)) continue;
        dbus_message_iter_recurse(&entry, &variant);
        if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_ARRAY) continue;
        dbus_message_iter_recurse(&variant, &list);
        for (; dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRING; dbus_message_iter_next(&list)) {
            const char* uri = nullptr;
            dbus_message_iter_get_basic(&list, &uri);
            // The string belongs to the message, so it is copied before the message is released.
            out.emplace_back(uri);
        }
    }
    return out;
}

// Asks the portal to open its dialog, then waits for the Response signal of that one request.
// Cancelling returns an empty Chosen; any failure sets error and leaves paths empty.
Chosen portal_choose(ChooseWhat what) {
    Chosen chosen;
    Bus bus;
    if (!bus.get()) {
        chosen.error = failed("D-Bus");
        return chosen;
    }
    // The portal names the request after our connection and this token, so
    // its answer can be listened for before the call returns.
    std::string sender = dbus_bus_get_unique_name(bus.get());
    // The request path holds the unique name without its colon and with underscores for dots:
    // ":1.42" becomes "1_42".
    if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.') c = '_';
    // The token becomes the last element of an object path, where only letters, digits and
    // underscores are allowed; hex digits fit.
    const std::string token = "quelm" + random_hex(8);
    std::string expected = std::string(PORTAL_PATH) + "/request/" + sender + "/" + token;
    auto listen = [&](const std::string& path) {
        const std::string rule = "type='signal',interface='" + std::string(REQUEST) + "',member='Response',path='" + path + "'";
        // With no error argument this does not wait for the bus to reply. The rule still goes out
        // ahead of the OpenFile call, because both are sent in order on one connection.
        dbus_bus_add_match(bus.get(), rule.c_str(), nullptr);
    };
    listen(expected);

    Message call(dbus_message_new_method_call(PORTAL, PORTAL_PATH, FILE_CHOOSER, "OpenFile"));
    if (!call.m) {
        chosen.error = failed("D-Bus");
        return chosen;
    }
    const std::string title(what == ChooseWhat::Files ? t::CHOOSE_FILES_TITLE.pick() : t::CHOOSE_FOLDER_TITLE.pick());
    const char* parent = "";
    const char* title_text = title.c_str();
    DBusMessageIter args, dict;
    dbus_message_iter_init_append(call.m, &args);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &parent);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &title_text);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
    const char* token_text = token.c_str();
    // libdbus reads booleans through a pointer to dbus_bool_t, hence the type. Exactly one of
    // `multiple` and `directory` is true, so a folder choice asks for a single folder.
    const dbus_bool_t yes = true, multiple = what == ChooseWhat::Files, directory = what == ChooseWhat::Folder;
    append_option(dict, "handle_token", DBUS_TYPE_STRING, &token_text);
    append_option(dict, "modal", DBUS_TYPE_BOOLEAN, &yes);
    append_option(dict, "multiple", DBUS_TYPE_BOOLEAN, &multiple);
    append_option(dict, "directory", DBUS_TYPE_BOOLEAN, &directory);
    dbus_message_iter_close_container(&args, &dict);

    DBusError error;
    dbus_error_init(&error);
    // The reply carries only the request's handle, not the choice, so the default timeout does not
    // limit how long the user may take.
    Message reply(dbus_connection_send_with_reply_and_block(bus.get(), call.m, DBUS_TIMEOUT_USE_DEFAULT, &error));
    if (!reply.m) {
        chosen.error = failed(error.message ? error.message : "D-Bus");
        dbus_error_free(&error);
        return chosen;
    }
    const char* handle = nullptr;
    // `handle` points into the reply; assigning it to `expected` makes the copy that the loop
    // below compares with.
    if (dbus_message_get_args(reply.m, &error, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID) && handle &&
        expected != handle) {
        // An older portal picks the path itself.
        expected = handle;
        listen(expected);
    }
    dbus_error_free(&error);

    // The user may take as long as they like; the window keeps drawing.
    while (dbus_connection_read_write(bus.get(), -1)) {
        while (DBusMessage* raw = dbus_connection_pop_message(bus.get())) {
            Message signal(raw);
            if (!dbus_message_is_signal(signal.m, REQUEST, "Response")) continue;
            const char* path = dbus_message_get_path(signal.m);
            // Other signals can arrive on this connection too; only the one sent from this
            // request's path is its answer.
            if (!path || expected != path) continue;
            DBusMessageIter it;
            // Starts as a failure code, so a signal without a leading number is reported as an
            // error and not taken for a choice.
            dbus_uint32_t response = 2;
            if (dbus_message_iter_init(signal.m, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_UINT32) {
                dbus_message_iter_get_basic(&it, &response);
                // Steps from the response code to the results dictionary, where uris_of expects
                // the iterator to stand.
                dbus_message_iter_next(&it);
            }
            if (response == 1) return chosen;  // cancelled
            if (response != 0) {
                chosen.error = failed("portal");
                return chosen;
            }
            for (const std::string& uri : uris_of(it)) {
                auto local = local_path_of_file_uri(uri);
                if (!local) {
                    // One item without a local path rejects the whole selection, so the caller
                    // never gets just a part of what the user chose.
                    chosen.paths.clear();
                    chosen.error = failed(format_text(t::CHOOSER_NOT_LOCAL.pick(), {uri}));
                    return chosen;
                }
                chosen.paths.push_back(std::move(*local));
            }
            return chosen;
        }
    }
    chosen.error = failed("D-Bus");
    return chosen;
}

// The program `name` as found along PATH; empty when it is not there.
std::string find_program(const char* name) {
    // Entries that are empty or relative are skipped, so a program in the current directory is not
    // picked up: of "bin::/usr/bin" only /usr/bin is searched.
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::string_view rest(path);
    while (true) {
        const std::size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        if (!dir.empty() && dir[0] == '/') {
            std::string candidate = dir + "/" + name;
            struct stat st {};
            // Directories can carry the execute bit too, so a regular file is required as well.
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos) return {};
        rest.remove_prefix(colon + 1);
    }
}

// `started` tells a tool that could not be launched from one that ran and failed; status and out
// mean something only when it is true.
struct ToolRun {
    bool started = false;
    int status = -1;  // the exit status, -1 when it did not exit normally
    std::string out;
};

// Runs `argv` (argv[0] a full path) with no shell, standard input from
// /dev/null, and collects its standard output.
ToolRun run_tool(const std::vector<std::string>& argv) {
    ToolRun run;
    int pipe_ends[2];
    // Close-on-exec keeps both pipe ends out of the tool; the copy that dup2 makes on descriptor 1
    // does not inherit the flag and stays open.
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The window may block or ignore signals; the tool starts clean.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // The mask and the default actions set above take effect only through these flags.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> args;
    // The pointers refer to the strings in `argv`, which must stay unchanged until the spawn; the
    // cast only meets the signature of posix_spawn.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipe_ends[1]);
    if (spawned != 0) {
        ::close(pipe_ends[0]);
        return run;
    }
    run.started = true;
    char buffer[4096];
    // Reads until every write end is closed, which is why the parent closed its own copy first;
    // otherwise the read would never end. The output is drained before the wait, since a tool
    // blocked on a full pipe could not exit.
    for (;;) {
        const ssize_t n = ::read(pipe_ends[0], buffer, sizeof buffer);
        if (n > 0) {
            run.out.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(pipe_ends[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// lstat does not follow links, so a symbolic link whose target is gone still counts as existing
// and can be chosen.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Runs one installed dialog program per choice and turns its exit status and output into a Chosen.
class ToolChooser {
public:
    enum class Kind { Zenity, Kdialog };
    ToolChooser(Kind kind, std::string program) : kind_(kind), program_(std::move(program)) {}

    Chosen choose(ChooseWhat what) const {
        const bool files = what == ChooseWhat::Files;
        const std::string title(files ? t::CHOOSE_FILES_TITLE.pick() : t::CHOOSE_FOLDER_TITLE.pick());
        std::vector<std::string> argv{program_};
        std::string separator = "\n";
        if (kind_ == Kind::Zenity) {
            // A separator that no name holds: the names can be told apart
            // whatever characters they contain.
            separator = "\x1f" + random_hex(16) + "\x1f";
            argv.insert(argv.end(), {"--file-selection", "--title=" + title, "--separator=" + separator});
            if (files) argv.emplace_back("--multiple");
            if (!files) argv.emplace_back("--directory");
        } else {
            const char* home = std::getenv("HOME");
            // The dialog starts in the home directory, or at the root when HOME is unset or not
            // absolute.
            const std::string start = home && *home == '/' ? home : "/";
            argv.insert(argv.end(), {"--title", title});
            if (files)
                argv.insert(argv.end(), {"--getopenfilename", start, "--multiple", "--separate-output"});
            else
                argv.insert(argv.end(), {"--getexistingdirectory", start});
        }
        Chosen chosen;
        ToolRun run = run_tool(argv);
        if (!run.started) {
            chosen.error = failed(program_);
            return chosen;
        }
        if (run.status == 1) return chosen;  // cancelled
        // Takes in -1 as well, so a tool ended by a signal is reported as an error, not as a
        // cancelled dialog.
        if (run.status != 0) {
            chosen.error = failed(program_);
            return chosen;
        }
        for (std::string& path : split_tool_output(run.out, separator)) {
            // kdialog puts each name on a line of its own: a name that holds a
            // line break would come out as parts that do not exist.
            if (path.empty() || path[0] != '/' || !exists(path)) {
                // As with the portal, one unusable name drops the names accepted before it.
                chosen.paths.clear();
                chosen.error = failed(t::CHOOSER_UNREADABLE.pick());
                return chosen;
            }
            chosen.paths.push_back(std::move(path));
        }
        return chosen;
    }

private:
    Kind kind_;
    std::string program_;
};

// Holds the way that available() found. A choice that fails on it is reported; the other ways are
// not tried in its place.
class PosixChooser final : public ChooserBackend {
public:
    bool available() override {
        if (portal_answers()) {
            portal_ = true;
            return true;
        }
        const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
        const bool kde = desktop && std::strstr(desktop, "KDE");
        std::string zenity = find_program("zenity"), kdialog = find_program("kdialog");
        // On KDE kdialog goes first; elsewhere zenity does, and kdialog serves when it is the only
        // one. With both installed, "KDE" gives kdialog and "GNOME" gives zenity.
        if (kde && !kdialog.empty()) tool_.emplace(ToolChooser::Kind::Kdialog, kdialog);
        else if (!zenity.empty()) tool_.emplace(ToolChooser::Kind::Zenity, zenity);
        else if (!kdialog.empty()) tool_.emplace(ToolChooser::Kind::Kdialog, kdialog);
        return tool_.has_value();
    }

    Chosen choose(ChooseWhat what) override {
        if (portal_) return portal_choose(what);
        if (tool_) return tool_->choose(what);
        // Reached when available() has not run or found nothing: the result is empty, without an
        // error.
        return {};
    }

private:
    bool portal_ = false;
    std::optional<ToolChooser> tool_;
};

}  // namespace

// The window handle is not used on this platform, and nothing is probed until available() is
// called.
std::unique_ptr<ChooserBackend> system_chooser_backend(std::uintptr_t /*native_window*/) {
    return std::make_unique<PosixChooser>();
}

}  // namespace quelm
