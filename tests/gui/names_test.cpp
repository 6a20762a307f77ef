// Names in the window: look-alike names drawn apart, each name of a path in
// its own reading order, and wrapped rows that cannot pass for entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "gui/app.h"
#include "gui/fonts.h"
#include "gui/headless.h"
#include "gui/real_app.h"
#include "gui/text_block.h"
#include "gui/texts.h"
#include "os/utf8.h"
#include "support/look_alike_names.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

using test::Headless;

// The window's own fonts, with their coverage of the system's font files: a
// font that has a glyph for U+200B draws it as nothing.
class WindowNames : public ::testing::Test {
protected:
    WindowNames() : fonts(find_system_fonts()) { build(); }
    void build() {
        fonts.update(*ImGui::GetIO().Fonts, app.glyph_wants, 1.0f, app.fonts);
        unsigned char* pixels;
        int width, height;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    // As the window comes to show it: after the atlas took in the characters it lacked.
    ShownLine shown(ImFont* Fonts::*font, std::string_view utf8) {
        const os::PathString path = os::from_utf8(utf8);
        const unsigned before = app.glyph_wants.version;
        ShownLine line = shown_path(*(app.fonts.*font), path, ImGui::GetColorU32(ImGuiCol_Text), &app.glyph_wants);
        if (app.glyph_wants.version == before) return line;
        build();
        return shown_path(*(app.fonts.*font), path, ImGui::GetColorU32(ImGuiCol_Text), nullptr);
    }

    Headless ui;
    test::RealApp app;
    WindowFonts fonts;
};

TEST_F(WindowNames, LookAlikeNamesAreDrawnApart) {
    ASSERT_NE(app.fonts.mono, nullptr);
    const bool windows = os::SEPARATOR == '\\';
    // The atlas as the window grows it, in one step for all the names.
    for (ImFont* Fonts::*font : {&Fonts::mono, &Fonts::body})
        for (const test::LookAlikePair& pair : test::look_alike_pairs())
            for (const std::string* raw : {&pair.a.raw, &pair.b.raw})
                shown_path(*(app.fonts.*font), os::from_utf8("/data/" + *raw), 0, &app.glyph_wants);
    build();
    for (ImFont* Fonts::*font : {&Fonts::mono, &Fonts::body}) {
        for (const test::LookAlikePair& pair : test::look_alike_pairs()) {
            SCOPED_TRACE(pair.b.console);
            if (windows && !(os::utf8::is_valid(pair.a.raw) && os::utf8::is_valid(pair.b.raw))) continue;
            const ShownLine a = shown(font, "/data/" + pair.a.raw);
            const ShownLine b = shown(font, "/data/" + pair.b.raw);
            // What is drawn: the text, and which of it is dimmed.
            EXPECT_TRUE(a.text != b.text || a.code_points != b.code_points) << a.text;
            EXPECT_FALSE(test::holds_invisible(a.text)) << a.text;
            EXPECT_FALSE(test::holds_invisible(b.text)) << b.text;
            EXPECT_TRUE(os::utf8::is_valid(b.text));
        }
    }
}

// A name joined by a separator look-alike is laid out with the character as
// its dimmed code point, never as a slash that would make it read as a path.
TEST_F(WindowNames, SeparatorLookAlikesAreDrawnAsCodePoints) {
    for (const char32_t c : test::SEPARATOR_LOOK_ALIKES) {
        const test::ShownName name = test::posing_as_path(c);
        SCOPED_TRACE(name.console);
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
        for (ImFont* Fonts::*font : {&Fonts::mono, &Fonts::body}) {
            const ShownLine line = shown(font, "/data/" + name.raw);
            EXPECT_EQ(line.text, "/data/names" + std::string(code) + "thesis.pdf");
            ASSERT_EQ(line.code_points.size(), 1u);
            EXPECT_EQ(line.text.substr(line.code_points[0].first,
                                       line.code_points[0].second - line.code_points[0].first),
                      code);
        }
    }
}

// Overrides and embeddings are shown, never applied: what follows them keeps
// its order, and the character itself is a dimmed code point.
TEST_F(WindowNames, DirectionOverridesAreShownNotApplied) {
    struct Case {
        const char* name;
        const char* shown;
    };
    const Case cases[] = {
        {"rlo\u202Etxt.exe", "rloU+202Etxt.exe"},
        {"f\u202Dexe\u202C.txt", "fU+202DexeU+202C.txt"},
        {"iso\u2067txt.exe\u2069", "isoU+2067txt.exeU+2069"},
        // A Hebrew name reads right to left; the override stands where it is
        // in that order, and the Latin text after it keeps its own.
        {"\u05E9\u05DC\u05D5\u05DD\u202Etxt.exe", "txt.exeU+202E\u05DD\u05D5\u05DC\u05E9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        const ShownLine line = shown(&Fonts::mono, std::string("/d/") + c.name);
        EXPECT_EQ(line.text, std::string("/d/") + c.shown);
        const std::string_view text = line.text;
        std::size_t dimmed = 0;
        for (const auto& [b, e] : line.code_points) {
            EXPECT_EQ(text.substr(b, 2), "U+");
            ++dimmed;
        }
        EXPECT_GE(dimmed, 1u);
    }
}

// Two folders of right-to-left names in either order: each name is reversed
// on its own and the names stay in path order, so the two paths differ.
TEST_F(WindowNames, RightToLeftFoldersKeepPathOrder) {
    const std::u32string year = U"\u05E9\u05E0\u05D4", old = U"\u05D9\u05E9\u05DF";
    auto utf8 = [](std::u32string_view s) {
        std::string out;
        for (char32_t c : s) os::utf8::append(out, c);
        return out;
    };
    auto reversed = [&](std::u32string s) {
        std::reverse(s.begin(), s.end());
        return utf8(s);
    };
    const std::string one = shown(&Fonts::mono, "/x/bidi/" + utf8(year) + "/" + utf8(old)).text;
    const std::string two = shown(&Fonts::mono, "/x/bidi/" + utf8(old) + "/" + utf8(year)).text;
    EXPECT_EQ(one, "/x/bidi/" + reversed(year) + "/" + reversed(old));
    EXPECT_EQ(two, "/x/bidi/" + reversed(old) + "/" + reversed(year));
    EXPECT_NE(one, two);
    // A name that only starts left to right stays a left-to-right paragraph.
    EXPECT_EQ(shown(&Fonts::mono, "/x/a " + utf8(year) + ".txt").text, "/x/a " + reversed(year) + ".txt");
    // One that starts right to left reads so: its extension on the left.
    EXPECT_EQ(shown(&Fonts::mono, "/x/" + utf8(year) + ".txt").text, "/x/txt." + reversed(year));
    // In a sentence ("Nothing to delete." and its lines), the names of a path
    // keep their order too.
    shown_line(*app.fonts.mono, utf8(year), 0, &app.glyph_wants);
    build();
    EXPECT_EQ(shown_line(*app.fonts.mono, "/x/" + utf8(year) + "/" + utf8(old) + ": does not exist", 0, nullptr).text,
              "/x/" + reversed(year) + "/" + reversed(old) + ": does not exist");
}

// A name padded with blanks and slash look-alikes, wrapped: the part after
// the break is marked as continuing, its blanks are there to see, and the
// rows that start as entries do are exactly the entries.
TEST_F(WindowNames, AWrappedNameCannotForgeARow) {
    shown(&Fonts::mono, test::forged_row_name("\u2215") + "\u21AA");  // the atlas as the window grows it
    ImFont* mono = app.fonts.mono;
    ASSERT_NE(mono, nullptr);
    TextBlock block(mono, 0.0f);
    const char* others[] = {"/home/alice/a.txt", "/home/alice/b.txt", "/home/alice/c.txt", "/home/alice"};
    block.add(shown(&Fonts::mono, "/home/alice/" + test::forged_row_name("\u2215")));
    for (const char* other : others) block.add(shown(&Fonts::mono, other));
    const float width = mono->GetCharAdvance('x') * 60;
    int firsts = 0, continued = 0;
    std::string forged;
    for (const auto& [text, cont] : block.rows(width)) {
        (cont ? continued : firsts) += 1;
        if (firsts == 1) forged += text;
        EXPECT_FALSE(!cont && text.find("\u2215home") == 0) << "a continuation passes for an entry: " << text;
    }
    EXPECT_EQ(firsts, 1 + static_cast<int>(std::size(others)));
    EXPECT_GT(continued, 0);
    std::size_t blanks = 0;
    for (std::size_t at = forged.find("U+0020"); at != std::string::npos; at = forged.find("U+0020", at + 1)) ++blanks;
    EXPECT_EQ(blanks, 60u) << forged;

    // Drawn: each continuing row starts with the dimmed mark left of its text.
    ImDrawList list(ImGui::GetDrawListSharedData());
    list._ResetForNewFrame();
    list.PushClipRect(ImVec2(0, 0), ImVec2(1e5f, 1e5f));
    list.PushTextureID(ImGui::GetIO().Fonts->TexID);
    const ImU32 dim = IM_COL32(1, 2, 3, 255);
    int drawn_continued = 0;
    const int drawn = block.draw(list, ImVec2(0, 0), width, 0.0f, 1e6f, dim, &drawn_continued);
    EXPECT_EQ(drawn, firsts + continued);
    EXPECT_EQ(drawn_continued, continued);
    std::vector<float> mark_rows;
    for (const ImDrawVert& v : list.VtxBuffer)
        if (v.col == dim && v.pos.x < mono->GetCharAdvance('x'))
            mark_rows.push_back(std::floor(v.pos.y / mono->FontSize));
    std::sort(mark_rows.begin(), mark_rows.end());
    mark_rows.erase(std::unique(mark_rows.begin(), mark_rows.end()), mark_rows.end());
    EXPECT_EQ(mark_rows.size(), static_cast<std::size_t>(continued)) << "a continuing row without its mark";
}

// A single blank where a row breaks is drawn, not lost at the edge.
TEST_F(WindowNames, ABlankAtABreakIsDrawn) {
    shown(&Fonts::mono, "\u21AA");
    ImFont* mono = app.fonts.mono;
    TextBlock block(mono, 0.0f);
    block.add(shown(&Fonts::mono, "/d/" + std::string(30, 'a') + " " + std::string(30, 'b')));
    const float width = mono->GetCharAdvance('x') * 40;
    const auto rows = block.rows(width);
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[0].first.back(), ' ') << "the row breaks after the blank";
    ImDrawList list(ImGui::GetDrawListSharedData());
    list._ResetForNewFrame();
    list.PushClipRect(ImVec2(0, 0), ImVec2(1e5f, 1e5f));
    list.PushTextureID(ImGui::GetIO().Fonts->TexID);
    const ImU32 dim = IM_COL32(1, 2, 3, 255);
    block.draw(list, ImVec2(0, 0), width, 0.0f, 1e6f, dim);
    const float blank_left = mono->GetCharAdvance('a') * 33;  // "/d/" and 30 letters
    bool marked = false;
    for (const ImDrawVert& v : list.VtxBuffer)
        marked |= v.col == dim && v.pos.y < mono->FontSize && v.pos.x >= blank_left - 1 &&
                  v.pos.x <= blank_left + mono->GetCharAdvance(' ') + 1;
    EXPECT_TRUE(marked) << "the blank at the break is not drawn";
}

// In the review, with "Show all" open: the rows that start at the margin are
// the selected path and the entries, however a name wraps.
TEST_F(WindowNames, ShowAllHasOneUnmarkedRowPerEntry) {
    test::TempDir dir;
    const auto folder = dir / "alice";
    std::filesystem::create_directories(folder);
    for (const std::string name : {"a.txt", "b.txt", "c.txt"}) test::write_file(folder / name, "x");
    test::write_file(folder / test::path_from_utf8(test::forged_row_name("\u2215")), "x");
    ImGui::GetIO().DisplaySize = ImVec2(560, 1000);
    ui.wake(app, {.dropped = {test::path_string(folder)}});
    auto* review = std::get_if<screen::Review>(&app.screen);
    ASSERT_NE(review, nullptr);
    ASSERT_EQ(review->plan.entries.size(), 5u);
    const std::string title = format_text(gui_text::SHOW_ALL.pick(), {"5"});
    ASSERT_TRUE(ui.click(app, "central/review-list", title.c_str()));
    ui.wake(app);
    EXPECT_GT(app.list_rows_continued, 0) << "the long name did not wrap";
    EXPECT_EQ(app.list_rows_drawn - app.list_rows_continued,
              static_cast<int>(review->plan.selected.size() + review->plan.entries.size()));
}

}  // namespace
}  // namespace quelm
