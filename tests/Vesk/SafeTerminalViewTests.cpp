// The safe terminal view on the recording host, with a child that records every byte it receives:
// every paste the user starts (clipboard, primary selection by middle click and Shift+Insert, drop)
// goes through the review rule on the text it sends; answers that come after their shell is gone
// send nothing, also not to a shell started since; dropped names the paste path would alter are
// refused with a beep; links open only after the policy and the user agree; programs change no
// title and write no clipboard, and learn no screen checksum.
#include "Kestrovan/Apple/View/TerminalViewTestSupport.h"
#include "Kestrovan/Mac/MacKeyTestSupport.h"
#include "Vesk/SafeTerminalView.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using namespace kestrovan::testing;

class RecordingProcessDelegate final : public kestrovan::LocalProcessTerminalViewDelegate
{
public:
    void sizeChanged(kestrovan::LocalProcessTerminalView&, int, int) override {}
    void setTerminalTitle(kestrovan::LocalProcessTerminalView&, const std::string& title) override
    {
        titles.push_back(title);
    }
    void hostCurrentDirectoryUpdate(kestrovan::TerminalView&,
                                    const std::optional<std::string>& directory) override
    {
        directories.push_back(directory.value_or(""));
    }
    void processTerminated(kestrovan::TerminalView&, std::optional<int32_t>) override { ++ended; }

    std::vector<std::string> titles;
    std::vector<std::string> directories;
    int ended = 0;
};

struct SafeViewFixture : ViewFixture
{
    SafeViewFixture()
        : ViewFixture(kestrovan::TerminalOptions::defaults(), {640, 480},
                      [](platform::Size size, kestrovan::TerminalView::Configuration configuration) {
                          kestrovan::TerminalView::Configuration safe = SafeTerminalView::configuration(12);
                          safe.timers = configuration.timers;
                          safe.makeDisplayLink = configuration.makeDisplayLink;
                          return kestrovan::LocalProcessTerminalView::create<SafeTerminalView>(size, safe);
                      })
    {
        // The view is its own delegate, as in the application.
        view->setTerminalDelegate(std::dynamic_pointer_cast<kestrovan::TerminalViewDelegate>(view));
        safe().setProcessDelegate(processDelegate);
        safe().openConfirmedLink = [this](const std::string& url) { opened.push_back(url); };
        host->setFocus(true);
        settle();
    }
    ~SafeViewFixture()
    {
        for (const std::string& path : recordPaths)
            std::remove(path.c_str());
    }
    SafeTerminalView& safe() { return static_cast<SafeTerminalView&>(*view); }

    bool waitFor(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            settle();
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    /// Starts a child that records, unchanged, every byte it receives (after "ready"). `raw`: the
    /// terminal's special characters are off; else Ctrl-C still interrupts, as at a shell prompt.
    void startRecorder(bool raw = true)
    {
        char path[] = "/tmp/vesk-safe-view-XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        recordPaths.push_back(path);
        const std::string mode = raw ? "stty raw -echo" : "stty -echo -icanon";
        safe().startProcess("/bin/sh", {"-c", mode + "; echo ready; exec cat > " + std::string(path)},
                            std::nullopt, std::nullopt, std::nullopt);
        ASSERT_TRUE(waitFor([this] {
            for (const std::string& row : view->visibleRowsText(0, terminal().rows()))
                if (row.find("ready") != std::string::npos)
                    return true;
            return false;
        }));
        feed("\x1b[2J\x1b[H");
    }
    /// What the current recorder received so far.
    std::string recorded()
    {
        std::ifstream file(recordPaths.back(), std::ios::binary);
        std::stringstream contents;
        contents << file.rdbuf();
        return contents.str();
    }
    /// Waits until the recorder holds `expected` (true), or shows it never does.
    bool recordedBecomes(const std::string& expected)
    {
        return waitFor([&] { return recorded() == expected; });
    }
    /// Ends the running child and waits for the view to hear of it.
    void endChild()
    {
        const int before = processDelegate->ended;
        safe().terminate();
        ASSERT_TRUE(waitFor([&] { return processDelegate->ended > before; }));
    }
    /// Sends a marker typed by the user and waits for it: everything sent before it has arrived.
    void flush(std::string& expected)
    {
        // Pastes reach the shell from the main queue.
        settle();
        view->send(std::string_view("#"));
        expected += "#";
        ASSERT_TRUE(recordedBecomes(expected)) << "recorded: " << recorded();
    }

    std::shared_ptr<RecordingProcessDelegate> processDelegate = std::make_shared<RecordingProcessDelegate>();
    std::vector<std::string> recordPaths;
    std::vector<std::string> opened;
    platform::KeyboardTranslator translator;
};

const std::string risky = std::string(5000, 'a') + "\n";
const std::string bracketedRisky = "\x1b[200~" + std::string(5000, 'a') + "\n\x1b[201~";

TEST(SafeTerminalViewTests, EveryPasteTheUserStartsGoesThroughTheReview)
{
    struct Source
    {
        const char* name;
        platform::ClipboardKind clipboard;
        std::function<void(SafeViewFixture&)> paste;
    };
    const Source sources[] = {
        {"Paste", platform::ClipboardKind::standard, [](SafeViewFixture& f) { f.view->paste(); }},
        {"middle click", platform::ClipboardKind::primary,
         [](SafeViewFixture& f) {
             platform::MouseEvent press{platform::MouseEventType::down, 2, {20, 20}, {}, 1, 0};
             f.host->deliverMouse(press);
             press.type = platform::MouseEventType::up;
             f.host->deliverMouse(press);
         }},
        {"Shift+Insert", platform::ClipboardKind::primary,
         [](SafeViewFixture& f) {
             f.host->deliverKey(f.translator.press(toolkitKey(keyInsert, shiftMask)));
             f.host->deliverKey(f.translator.release(toolkitKey(keyInsert, shiftMask)));
         }},
    };
    struct Text
    {
        const char* name;
        std::string text;
        bool reviewed;
        std::string sent;
    };
    const Text texts[] = {
        {"5,000 letters", std::string(5000, 'b'), false, "\x1b[200~" + std::string(5000, 'b') + "\x1b[201~"},
        {"a short line feed", "ls\n", false, "\x1b[200~ls\n\x1b[201~"},
        {"5,000 letters and a line feed", risky, true, bracketedRisky},
    };
    for (const Source& source : sources) {
        for (const Text& text : texts) {
            for (const int answer : {SafeTerminalView::cancelButton, SafeTerminalView::confirmButton}) {
                if (!text.reviewed && answer == SafeTerminalView::cancelButton)
                    continue;
                SCOPED_TRACE(std::string(source.name) + ", " + text.name + ", answer " +
                             std::to_string(answer));
                SafeViewFixture f;
                f.startRecorder();
                f.feed("\x1b[?2004h");
                platform::MemoryClipboard& clipboard = source.clipboard == platform::ClipboardKind::primary
                                                           ? f.host->primaryClipboard
                                                           : f.host->standardClipboard;
                clipboard.setText(text.text);
                source.paste(f);
                f.settle();
                ASSERT_EQ(f.host->openAlerts().size(), text.reviewed ? 1u : 0u);
                std::string expected;
                if (text.reviewed) {
                    const platform::Alert review = f.host->openAlerts().front();
                    EXPECT_EQ(review.messageText, "Paste 5.0\u00A0kB of text?");
                    EXPECT_EQ(review.detailText, text.text) << "the preview is the whole text";
                    EXPECT_EQ(std::tuple(review.detailWidth, review.detailHeight, review.detailInset),
                              std::tuple(600, 320, 8))
                        << "a preview of 600 x 320 points";
                    EXPECT_EQ(review.detailAccessibleLabel, "Complete paste preview");
                    EXPECT_EQ(review.buttons, (std::vector<std::string>{"Cancel", "Paste"}));
                    EXPECT_EQ(review.cancelButton, 0) << "Return and Escape cancel";
                    EXPECT_TRUE(f.host->answerAlert(answer));
                }
                if (!text.reviewed || answer == SafeTerminalView::confirmButton)
                    expected = text.sent;
                f.flush(expected);
            }
        }
    }
}

TEST(SafeTerminalViewTests, AReviewConfirmedAfterItsShellEndedSendsNothingToTheNextShell)
{
    SafeViewFixture f;
    f.startRecorder();
    f.safe().pasteReviewed(risky);
    f.settle();
    ASSERT_EQ(f.host->openAlerts().size(), 1u);
    f.endChild();
    f.startRecorder();
    EXPECT_TRUE(f.host->answerAlert(SafeTerminalView::confirmButton));
    std::string expected;
    f.flush(expected);
    EXPECT_EQ(f.recorded(), "#") << "the new shell got nothing of the old paste";

    // A review answered after its view is gone does nothing at all.
    platform::AlertCompletion answer;
    f.safe().presentAlert = [&answer](const platform::Alert&, platform::AlertCompletion completion) {
        answer = std::move(completion);
    };
    f.safe().pasteReviewed(risky);
    f.settle();
    ASSERT_TRUE(answer);
    f.host.reset();
    f.view.reset();
    answer(SafeTerminalView::confirmButton);
}

TEST(SafeTerminalViewTests, DroppedFilesTypeTheirQuotedPathsOrAreRefusedWithABeep)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> paths;
        bool accepted;
        std::string sent;
        bool reviewed;
    };
    const Case cases[] = {
        {"a name with a space", {"/tmp/a b"}, true, "'/tmp/a b' ", false},
        {"two files", {"/tmp/x", "/tmp/it's"}, true, "/tmp/x '/tmp/it'\\''s' ", false},
        {"a folder", {"/tmp/dir/"}, true, "/tmp/dir ", false},
        {"an escape in the name", {"/tmp/a\x1b[31mb"}, false, "", false},
        {"Ctrl-C in the name",
         {"/tmp/a\x03"
          "b"},
         false,
         "",
         false},
        {"a line feed in the name", {"/tmp/a\nb"}, false, "", false},
        {"not UTF-8", {"/tmp/a\xff"}, false, "", false},
        {"a right-to-left override", {"/tmp/\u202Eexe.txt"}, true, "'/tmp/\u202Eexe.txt' ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SafeViewFixture f;
        f.startRecorder(false);
        EXPECT_EQ(f.safe().acceptDrop(c.paths), c.accepted);
        EXPECT_EQ(f.host->beeps, c.accepted ? 0 : 1) << "a refused name beeps";
        f.settle();
        ASSERT_EQ(f.host->openAlerts().size(), c.reviewed ? 1u : 0u);
        if (c.reviewed)
            f.host->answerAlert(SafeTerminalView::confirmButton);
        std::string expected = c.sent;
        f.flush(expected);
    }

    SafeViewFixture f;
    f.startRecorder();
    f.endChild();
    EXPECT_FALSE(f.safe().acceptsDrops());
    EXPECT_FALSE(f.safe().acceptDrop({"/tmp/a"})) << "no shell, no drop";
    EXPECT_EQ(f.host->beeps, 0);
}

TEST(SafeTerminalViewTests, LinksOpenOnlyWhenThePolicyAndTheUserAgree)
{
    struct Case
    {
        const char* link;
        bool asked;
        int answer;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {"https://example.com/a", true, SafeTerminalView::confirmButton, {"https://example.com/a"}},
        {"https://example.com/a", true, SafeTerminalView::cancelButton, {}},
        {"HTTP://example.com", true, SafeTerminalView::confirmButton, {"HTTP://example.com"}},
        {"ssh://host", false, 0, {}},
        {"file:///etc/passwd", false, 0, {}},
        {"https://user:secret@example.com", false, 0, {}},
        {"https://example.com/\u202Egpj.exe", false, 0, {}},
        {"/tmp/readme.txt", false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        SafeViewFixture f;
        f.startRecorder();
        f.safe().activateLink(c.link, {}, false);
        f.settle();
        ASSERT_EQ(f.host->openAlerts().size(), c.asked ? 1u : 0u);
        EXPECT_EQ(f.host->beeps, c.asked ? 0 : 1) << "a refused link only beeps";
        if (c.asked) {
            EXPECT_EQ(f.host->openAlerts().front().messageText, "Open this link in your browser?");
            EXPECT_EQ(f.host->openAlerts().front().buttons,
                      (std::vector<std::string>{"Cancel", "Open Link"}));
            f.host->answerAlert(c.answer);
        }
        EXPECT_EQ(f.opened, c.opened);
    }

    SafeViewFixture f;
    f.startRecorder();
    f.safe().activateLink("https://example.com", {}, true);
    f.settle();
    f.endChild();
    f.host->answerAlert(SafeTerminalView::confirmButton);
    EXPECT_TRUE(f.opened.empty()) << "a link confirmed after its shell ended is dropped";
}

TEST(SafeTerminalViewTests, ProgramsChangeNoTitleOrClipboardAndLearnNoChecksum)
{
    SafeViewFixture f;
    f.startRecorder();
    f.host->standardClipboard.setText("mine");
    f.feed("\x1b]0;spoofed title\x07\x1b]2;another\x07\x1b]7;file:///etc\x07");
    f.feed("\x1b]52;c;" + std::string("c3Bvb2ZlZA==") + "\x07");
    EXPECT_TRUE(f.processDelegate->titles.empty()) << "no title reaches the application";
    EXPECT_TRUE(f.processDelegate->directories.empty()) << "nor a directory a program reports";
    std::optional<std::string> clipboard;
    f.host->standardClipboard.readText([&](std::optional<std::string> text) { clipboard = std::move(text); });
    f.settle();
    EXPECT_EQ(clipboard, "mine") << "OSC 52 writes are dropped";

    // A reply carrying a screen checksum reaches the shell with the checksum blanked; a clipboard
    // read is not answered.
    const std::string_view report = "\x1bP1!~1A2B\x1b\\";
    f.safe().send(*f.view,
                  std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(report.data()), report.size()));
    f.feed("\x1b]52;c;?\x07");
    std::string expected = "\x1bP1!~0000\x1b\\";
    f.flush(expected);
}

} // namespace
} // namespace vesk
