#pragma once
// The system's own file chooser, opened from the drop area: what the user
// picks there is planned exactly like a drop. The chooser runs on a thread of
// its own, so the window keeps drawing while it is open.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/path.h"

namespace quelm {

enum class ChooseWhat { Files, Folder };

// A chooser's answer: the chosen items in its order, or nothing (cancelled),
// or why it could not answer.
struct Chosen {
    std::vector<os::PathString> paths;
    std::string error;  // in the current language; empty unless it failed
};

// One way of asking; both calls may block and run off the window's thread.
class ChooserBackend {
public:
    virtual ~ChooserBackend() = default;
    // Whether this desktop offers a chooser (may take a D-Bus round trip).
    virtual bool available() = 0;
    // Asks the user and waits for the answer.
    virtual Chosen choose(ChooseWhat what) = 0;
};

// The system's chooser for the window `native_window` (Windows: its HWND, to
// which the dialog is modal; elsewhere unused).
std::unique_ptr<ChooserBackend> system_chooser_backend(std::uintptr_t native_window);

// The window's side of a backend: asks whether it is available once, on a
// thread, and runs each choice on a thread; a frame picks up the answer.
class FileChooser {
public:
    FileChooser(std::unique_ptr<ChooserBackend> backend, std::function<void()> repaint);

    // Known to be there: the buttons are shown. False until the probe answered.
    bool available() const;
    // A chooser is open now: the buttons wait for it.
    bool busy() const;
    // Opens the chooser unless one is open already or none is available.
    void open(ChooseWhat what);
    // The answer of the chooser that closed last, once.
    std::optional<Chosen> take();

private:
    struct State;
    std::shared_ptr<State> state_;
};

// A file:// address as a local path: percent escapes decoded, the host empty
// or "localhost". nullopt for anything else (another scheme or host, a bad
// escape, an escaped NUL, no absolute path).
std::optional<std::string> local_path_of_file_uri(std::string_view uri);

// `output` cut at every `separator` (neither may be empty), after dropping
// the one line break that a chooser tool writes at the end.
std::vector<std::string> split_tool_output(std::string_view output, std::string_view separator);

}  // namespace quelm
