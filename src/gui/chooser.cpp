#include "gui/chooser.h"

#include <utility>

#include "os/process.h"

namespace quelm {

struct FileChooser::State {
    std::mutex mutex;
    std::shared_ptr<ChooserBackend> backend;
    std::function<void()> repaint;
    bool available = false;
    bool busy = false;
    std::optional<Chosen> answer;
};

namespace {
constexpr std::size_t CHOOSER_STACK = 512 * 1024;
}

FileChooser::FileChooser(std::unique_ptr<ChooserBackend> backend, std::function<void()> repaint)
    : state_(std::make_shared<State>()) {
    state_->backend = std::move(backend);
    state_->repaint = std::move(repaint);
    // The threads hold the state, not this object: the window may go first.
    std::shared_ptr<State> state = state_;
    os::start_detached_thread(
        [state] {
            const bool there = state->backend->available();
            {
                std::lock_guard lock(state->mutex);
                state->available = there;
            }
            if (there) state->repaint();
        },
        CHOOSER_STACK);
}

bool FileChooser::available() const {
    std::lock_guard lock(state_->mutex);
    return state_->available;
}

bool FileChooser::busy() const {
    std::lock_guard lock(state_->mutex);
    return state_->busy;
}

void FileChooser::open(ChooseWhat what) {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->available || state_->busy) return;
        state_->busy = true;
    }
    std::shared_ptr<State> state = state_;
    const bool started = os::start_detached_thread(
        [state, what] {
            Chosen chosen = state->backend->choose(what);
            {
                std::lock_guard lock(state->mutex);
                state->answer = std::move(chosen);
                state->busy = false;
            }
            state->repaint();
        },
        CHOOSER_STACK);
    if (!started) {
        std::lock_guard lock(state_->mutex);
        state_->busy = false;
    }
}

std::optional<Chosen> FileChooser::take() {
    std::lock_guard lock(state_->mutex);
    return std::exchange(state_->answer, std::nullopt);
}

namespace {
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::optional<std::string> local_path_of_file_uri(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (uri.size() < scheme.size()) return std::nullopt;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if ((uri[i] | (i < 4 ? 0x20 : 0)) != scheme[i]) return std::nullopt;
    uri.remove_prefix(scheme.size());
    const std::size_t slash = uri.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = uri.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    uri.remove_prefix(slash);
    std::string path;
    path.reserve(uri.size());
    for (std::size_t i = 0; i < uri.size(); ++i) {
        const char c = uri[i];
        // A query or fragment has no place in a file's address.
        if (c == '?' || c == '#') return std::nullopt;
        if (c != '%') {
            path += c;
            continue;
        }
        if (i + 2 >= uri.size()) return std::nullopt;
        const int high = hex_value(uri[i + 1]), low = hex_value(uri[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        const char byte = static_cast<char>(high * 16 + low);
        if (byte == '\0') return std::nullopt;
        path += byte;
        i += 2;
    }
    return path;
}

std::vector<std::string> split_tool_output(std::string_view output, std::string_view separator) {
    std::vector<std::string> out;
    if (!output.empty() && output.back() == '\n') output.remove_suffix(1);
    if (output.empty() || separator.empty()) return out;
    for (std::size_t at = 0;;) {
        const std::size_t end = output.find(separator, at);
        out.emplace_back(output.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) break;
        at = end + separator.size();
    }
    return out;
}

}  // namespace quelm
