// The safety rules: paste review, links, the shell's environment, close-on-exec and the
// screen-checksum filter.
#include "VeskCore/SafetyPolicy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace vesk {
namespace {

TEST(SafetyPolicyTests, OnlyLongPastesWithAControlAreReviewed)
{
    const std::string letters(4095, 'a');
    const struct
    {
        std::string text;
        bool reviewed;
    } cases[] = {
        {std::string(4094, 'a') + "\n", false},
        {letters + "\n", true},
        {"\n" + letters, true},
        {std::string(5000, 'a'), false},
        {"\x1b[201~rm -rf ~\n", false},
        {letters + "\u200D", true},
        {letters + "\u2028", true},
        {letters + "\u0085", true},
        {letters + "\xff", true},
        {std::string(4092, 'a') + "\u00e9\u00e9", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafetyPolicy::pasteNeedsConfirmation(c.text), c.reviewed) << c.text.size() << " bytes";
}

TEST(SafetyPolicyTests, LinksMustBeWebURLsWithAHostAndNoUserOrHiddenCharacters)
{
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"https://example.com/path?q=1#top", "https://example.com/path?q=1#top"},
        {"HTTP://Example.COM", "HTTP://Example.COM"},
        {"https://[::1]:8080/x", "https://[::1]:8080/x"},
        // What a URL cannot hold literally is encoded, not refused.
        {"https://example.org/Stra\u00dfe 1?a b#c#d", "https://example.org/Stra%C3%9Fe%201?a%20b#c%23d"},
        {"https://example.com/100%/%41", "https://example.com/100%25/%41"},
        {"ssh://example.com", std::nullopt},
        {"https://", std::nullopt},
        {"https:example.com", std::nullopt},
        {"https://user:secret@example.com/", std::nullopt},
        {"https://exa mple.com:80x/", std::nullopt},
        {"https://b\u00fccher.example/", std::nullopt},
        {"https://example.com/\u202Etxt.exe", std::nullopt},
        {"https://example.com/a\tb", std::nullopt},
        {"https://example.com/\xff", std::nullopt},
    };
    for (const auto& [text, opened] : cases) {
        const std::optional<AllowedLink> link = SafetyPolicy::allowedLink(text);
        EXPECT_EQ(link ? std::optional(link->absoluteString) : std::nullopt, opened) << text;
    }
    EXPECT_EQ(SafetyPolicy::allowedLink("HTTP://Example.COM:80/")->scheme, "http");
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + " ";
    return text;
}

TEST(SafetyPolicyTests, TheShellEnvironmentIsFixedPlusTheInheritedKeysInByteOrder)
{
    const std::string fixedHead = "COLORTERM=truecolor HOME=/home/me ";
    const std::string fixedTail =
        "LOGNAME=me PATH=/usr/bin:/bin:/usr/sbin:/sbin SHELL=/bin/sh TERM=xterm-256color "
        "TERM_PROGRAM=Vesk TERM_PROGRAM_VERSION=0.1.1 USER=me ";
    const struct
    {
        std::map<std::string, std::string> inherited;
        bool englishInstalled;
        std::string expected;
    } cases[] = {
        {{}, true, fixedHead + "LANG=en_US.UTF-8 " + fixedTail},
        {{}, false, fixedHead + "LANG=C.UTF-8 " + fixedTail},
        {{{"LANG", std::string("de\0x", 4)}, {"DISPLAY", std::string(":0\0", 3)}, {"LC_CTYPE", "C.UTF-8"}},
         true,
         fixedHead + "LANG=en_US.UTF-8 LC_CTYPE=C.UTF-8 " + fixedTail},
        {{{"LANG", "de_DE.UTF-8"},
          {"LC_ALL", "C"},
          {"LC_CTYPE", "C.UTF-8"},
          {"SSH_AUTH_SOCK", "/a"},
          {"TMPDIR", "/t"},
          {"DISPLAY", ":0"},
          {"WAYLAND_DISPLAY", "w"},
          {"XAUTHORITY", "/x"},
          {"XDG_RUNTIME_DIR", "/r"},
          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/b"},
          {"XDG_SESSION_TYPE", "x11"},
          {"XDG_CURRENT_DESKTOP", "GNOME"},
          {"LD_PRELOAD", "/e.so"},
          {"PATH", ".:/tmp"},
          {"TERM", "dumb"}},
         false,
         "COLORTERM=truecolor DBUS_SESSION_BUS_ADDRESS=unix:path=/b DISPLAY=:0 HOME=/home/me "
         "LANG=de_DE.UTF-8 "
         "LC_ALL=C LC_CTYPE=C.UTF-8 LOGNAME=me PATH=/usr/bin:/bin:/usr/sbin:/sbin SHELL=/bin/sh "
         "SSH_AUTH_SOCK=/a "
         "TERM=xterm-256color TERM_PROGRAM=Vesk TERM_PROGRAM_VERSION=0.1.1 TMPDIR=/t USER=me "
         "WAYLAND_DISPLAY=w "
         "XAUTHORITY=/x XDG_CURRENT_DESKTOP=GNOME XDG_RUNTIME_DIR=/r XDG_SESSION_TYPE=x11 "},
    };
    for (const auto& c : cases) {
        const auto installed = [&](std::string_view locale) {
            return locale == "en_US.UTF-8" && c.englishInstalled;
        };
        EXPECT_EQ(joined(SafetyPolicy::shellEnvironment("me", "/home/me", "/bin/sh", c.inherited, installed)),
                  c.expected);
    }
    EXPECT_TRUE(SafetyPolicy::isLocaleInstalled("C.UTF-8")) << "the C library always has it";
    EXPECT_FALSE(SafetyPolicy::isLocaleInstalled("xx_NOWHERE.UTF-8"));
}

TEST(SafetyPolicyTests, MarkCloseOnExecSetsTheFlagOnOpenDescriptorsOnly)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    EXPECT_TRUE(SafetyPolicy::markCloseOnExec(ends[0]));
    EXPECT_TRUE(fcntl(ends[0], F_GETFD) & FD_CLOEXEC);
    close(ends[0]);
    close(ends[1]);
    EXPECT_FALSE(SafetyPolicy::markCloseOnExec(ends[0])) << "a closed descriptor";
    EXPECT_FALSE(SafetyPolicy::markCloseOnExec(-1));
}

TEST(SafetyPolicyTests, ScreenChecksumsBecomeZerosInBothForms)
{
    const std::pair<std::string, std::string> cases[] = {
        {"\x1bP1!~1A2B\x1b\\", "\x1bP1!~0000\x1b\\"},
        {"\x1bP!~F\x1b\\", "\x1bP!~0000\x1b\\"},
        {"a\x1b\x1bP1!~1a\x1b\\b\x90"
         "12!~ABCDEF12\x9c"
         "c",
         "a\x1b\x1bP1!~0000\x1b\\b\x90"
         "12!~0000\x9c"
         "c"},
        // Unchanged: no digit, mixed forms, cut short, another reply, a non-hex checksum.
        {"\x1bP1!~\x1b\\", ""},
        {"\x1bP1!~1A2B\x9c", ""},
        {"\x90"
         "1!~1A2B\x1b\\",
         ""},
        {"\x1bP1!~1A2B\x1b", ""},
        {"\x1bP1$r0m\x1b\\", ""},
        {"\x1bP1!~12G4\x1b\\", ""},
    };
    for (const auto& [input, changed] : cases) {
        const std::vector<uint8_t> bytes(input.begin(), input.end());
        std::vector<uint8_t> scratch;
        const std::span<const uint8_t> output = SafetyPolicy::withoutScreenChecksums(bytes, scratch);
        EXPECT_EQ(std::string(output.begin(), output.end()), changed.empty() ? input : changed) << input;
        // Unchanged replies, nearly all of them, are passed on without a copy.
        EXPECT_EQ(output.data() == bytes.data(), changed.empty()) << input;
    }
}

} // namespace
} // namespace vesk
