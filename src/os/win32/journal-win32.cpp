// Windows keeps no journal the program can clear: every volume is NotApplicable.
#include "os/journal.h"

namespace quelm::os {
namespace {

class WindowsJournals final : public JournalDisk {
public:
    JournalVolume open_journal(const PathString& /*folder*/, std::uint64_t /*volume_serial*/) override { return {}; }
    Result<void> checkpoint(const JournalVolume& /*volume*/, bool /*zero_out*/) override { return os::ok(); }
    void close_journal(JournalVolume& /*volume*/) override {}
};

}  // namespace

JournalDisk& real_journal() {
    static WindowsJournals journals;
    return journals;
}

}  // namespace quelm::os
