// --trash under Wine: the program finds this user's Recycle Bin on C: and
// reviews it by the records' original paths. Only under Wine: on Windows
// this bin is the user's own.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/child.h"
#include "support/recycle_bin.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;

bool running_under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::wstring user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    auto buffer = std::make_unique<unsigned char[]>(size);
    std::wstring sid;
    wchar_t* text = nullptr;
    if (GetTokenInformation(token, TokenUser, buffer.get(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text)) {
        sid = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return sid;
}

TEST(TrashProgramWine, TheRecycleBinOfCReviewedByOriginalPaths) {
    if (!running_under_wine()) GTEST_SKIP() << "the Recycle Bin of a real Windows is the user's own";
    const std::wstring sid = user_sid();
    ASSERT_FALSE(sid.empty());
    const fs::path bins = L"C:\\$Recycle.Bin";
    const fs::path bin = bins / sid;
    ASSERT_FALSE(fs::exists(bin)) << "a bin of this prefix's own is in the way";
    const bool made_bins = fs::create_directories(bins);
    test::lay_out_recycle_bin(bin);

    test::ChildRun run;
    run.args = {"--trash", "--dry-run"};
    run.env = {{"QUELM_LANG", "en"}};
    const test::ChildResult en = test::run_quelm(run);
    run.env = {{"QUELM_LANG", "de"}};
    const test::ChildResult de = test::run_quelm(run);
    fs::remove_all(bin);
    if (made_bins) fs::remove(bins);

    EXPECT_EQ(en.status, 0) << en.out << en.err;
    for (const char* line : {
             "  report.docx \u2013 from C:\\Users\\me\\Documents, deleted 2026-12-01  ($RAB12CD.docx)\n",
             "  notes.txt \u2013 from D:\\old, deleted 2026-12-01  ($ROLD001.txt)\n",
             "  Windows \u2013 from C:\\, deleted 2026-12-01  ($RDIR001)\n",
             "  $RBADLEN.txt \u2013 its record cannot be read\n",
         })
        EXPECT_NE(en.out.find(line), std::string::npos) << line << "\n" << en.out;
    EXPECT_NE(en.out.find("7 file(s), 1 folder(s), 0 link(s)"), std::string::npos) << en.out;
    EXPECT_NE(de.out.find("  report.docx \u2013 aus C:\\Users\\me\\Documents, gel\u00f6scht am 01.12.2026  "
                          "($RAB12CD.docx)\n"),
              std::string::npos)
        << de.out;
    EXPECT_EQ(en.err, "");
}

}  // namespace
}  // namespace quelm
