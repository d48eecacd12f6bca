// The safety rules: paste review, links, the shell's environment, close-on-exec and the
// screen-checksum filter.
#include "VeskCore/SafetyPolicy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace vesk {
namespace {

std::vector<uint8_t> bytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

TEST(SafetyPolicyTests, OnlyLongPastesWithAControlAreReviewed)
{
    const std::string letters4095(4095, 'a');
    const struct
    {
        std::string name;
        std::string text;
        bool reviewed;
    } cases[] = {
        {"4095 bytes with a line feed", std::string(4094, 'a') + "\n", false},
        {"4096 bytes with a line feed", letters4095 + "\n", true},
        {"4096 bytes, line feed first", "\n" + letters4095, true},
        {"5000 letters", std::string(5000, 'a'), false},
        {"a short escape", "\x1b[201~rm -rf ~\n", false},
        {"4096 bytes with a zero-width joiner (Cf)", letters4095 + "\u200D", true},
        {"4096 bytes with a line separator", letters4095 + "\u2028", true},
        {"4096 bytes with NEL (C1)", letters4095 + "\u0085", true},
        {"4096 bytes with a tab", letters4095 + "\t", true},
        {"4096 bytes of non-ASCII letters", std::string(4092, 'x') + "\u00e9\u00e9", false},
        {"4096 bytes not UTF-8", letters4095 + "\xff", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafetyPolicy::pasteNeedsConfirmation(c.text), c.reviewed) << c.name;
}

TEST(SafetyPolicyTests, LinksMustBeWebURLsWithAHostAndNoUserOrHiddenCharacters)
{
    const struct
    {
        std::string text;
        std::optional<std::string> opened;
    } cases[] = {
        {"https://example.com/path?q=1#top", "https://example.com/path?q=1#top"},
        {"HTTP://Example.COM", "HTTP://Example.COM"},
        {"https://[::1]:8080/x", "https://[::1]:8080/x"},
        {"http://example.com:/", "http://example.com:/"},
        // What a URL cannot hold literally is encoded, not refused.
        {"https://de.example.org/wiki/Stra\u00dfe", "https://de.example.org/wiki/Stra%C3%9Fe"},
        {"https://example.com/a b?c d#e f#g", "https://example.com/a%20b?c%20d#e%20f%23g"},
        {"https://example.com/100%", "https://example.com/100%25"},
        {"https://example.com/%41[x]", "https://example.com/%41%5Bx%5D"},
        {"ftp://example.com/", std::nullopt},
        {"ssh://example.com", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"https://", std::nullopt},
        {"https:///path", std::nullopt},
        {"https:example.com", std::nullopt},
        {"https://user@example.com/", std::nullopt},
        {"https://user:secret@example.com/", std::nullopt},
        {"https://bank.example@evil.example/", std::nullopt},
        {"https://exa mple.com/", std::nullopt},
        {"https://example.com:80x/", std::nullopt},
        {"https://b\u00fccher.example/", std::nullopt},
        {"https://example.com/\u202Etxt.exe", std::nullopt},
        {"https://example.com/\u2066x", std::nullopt},
        {"https://example.com/a\tb", std::nullopt},
        {"https://example.com/\xff", std::nullopt},
        {" https://example.com/", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<AllowedLink> link = SafetyPolicy::allowedLink(c.text);
        ASSERT_EQ(link.has_value(), c.opened.has_value()) << c.text;
        if (link) {
            EXPECT_EQ(link->absoluteString, *c.opened) << c.text;
        }
    }
    const std::optional<AllowedLink> upper = SafetyPolicy::allowedLink("HTTP://Example.COM:80/");
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->scheme, "http");
    EXPECT_EQ(upper->host, "Example.COM");
}

TEST(SafetyPolicyTests, TheShellEnvironmentIsFixedPlusTheInheritedKeysInByteOrder)
{
    const std::map<std::string, std::string> desktop = {
        {"LANG", "de_DE.UTF-8"},
        {"LC_ALL", "de_DE.UTF-8"},
        {"LC_CTYPE", "C.UTF-8"},
        {"SSH_AUTH_SOCK", "/run/agent"},
        {"TMPDIR", "/var/tmp"},
        {"DISPLAY", ":0"},
        {"WAYLAND_DISPLAY", "wayland-0"},
        {"XAUTHORITY", "/run/user/1000/xauth"},
        {"XDG_RUNTIME_DIR", "/run/user/1000"},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"},
        {"XDG_SESSION_TYPE", "wayland"},
        {"XDG_CURRENT_DESKTOP", "GNOME"},
        {"LD_PRELOAD", "/tmp/evil.so"},
        {"PATH", ".:/tmp"},
        {"TERM", "dumb"},
    };
    const std::vector<std::string> fixed = {
        "COLORTERM=truecolor",
        "HOME=/home/me",
        "LANG=en_US.UTF-8",
        "LOGNAME=me",
        "PATH=/usr/bin:/bin:/usr/sbin:/sbin",
        "SHELL=/bin/bash",
        "TERM=xterm-256color",
        "TERM_PROGRAM=Vesk",
        "TERM_PROGRAM_VERSION=0.1.1",
        "USER=me",
    };
    std::vector<std::string> withoutEnglish = fixed;
    withoutEnglish[2] = "LANG=C.UTF-8";
    std::vector<std::string> withNulls = fixed;
    withNulls.insert(withNulls.begin() + 3, "LC_CTYPE=C.UTF-8");
    const struct
    {
        std::string name;
        std::map<std::string, std::string> inherited;
        bool englishInstalled;
        std::vector<std::string> expected;
    } cases[] = {
        {"nothing inherited", {}, true, fixed},
        {"no en_US locale installed", {}, false, withoutEnglish},
        {"values with NUL are skipped",
         {{"LANG", std::string("de_DE\0.UTF-8", 12)},
          {"DISPLAY", std::string(":0\0", 3)},
          {"LC_CTYPE", "C.UTF-8"}},
         true,
         withNulls},
        {"a whole desktop session",
         desktop,
         false,
         {"COLORTERM=truecolor",
          "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus",
          "DISPLAY=:0",
          "HOME=/home/me",
          "LANG=de_DE.UTF-8",
          "LC_ALL=de_DE.UTF-8",
          "LC_CTYPE=C.UTF-8",
          "LOGNAME=me",
          "PATH=/usr/bin:/bin:/usr/sbin:/sbin",
          "SHELL=/bin/bash",
          "SSH_AUTH_SOCK=/run/agent",
          "TERM=xterm-256color",
          "TERM_PROGRAM=Vesk",
          "TERM_PROGRAM_VERSION=0.1.1",
          "TMPDIR=/var/tmp",
          "USER=me",
          "WAYLAND_DISPLAY=wayland-0",
          "XAUTHORITY=/run/user/1000/xauth",
          "XDG_CURRENT_DESKTOP=GNOME",
          "XDG_RUNTIME_DIR=/run/user/1000",
          "XDG_SESSION_TYPE=wayland"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> asked;
        const auto check = [&](std::string_view locale) {
            asked.emplace_back(locale);
            return c.englishInstalled;
        };
        EXPECT_EQ(SafetyPolicy::shellEnvironment("me", "/home/me", "/bin/bash", c.inherited, check),
                  c.expected)
            << c.name;
        EXPECT_EQ(asked, std::vector<std::string>{"en_US.UTF-8"}) << c.name;
    }
    EXPECT_TRUE(SafetyPolicy::isLocaleInstalled("C.UTF-8")) << "the C library always has it";
    EXPECT_FALSE(SafetyPolicy::isLocaleInstalled("xx_NOWHERE.UTF-8"));
}

TEST(SafetyPolicyTests, MarkCloseOnExecSetsTheFlagOnOpenDescriptorsOnly)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    EXPECT_FALSE(fcntl(ends[0], F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(SafetyPolicy::markCloseOnExec(ends[0]));
    EXPECT_TRUE(fcntl(ends[0], F_GETFD) & FD_CLOEXEC);
    close(ends[0]);
    close(ends[1]);
    EXPECT_FALSE(SafetyPolicy::markCloseOnExec(ends[0])) << "a closed descriptor";
    EXPECT_FALSE(SafetyPolicy::markCloseOnExec(-1));
}

TEST(SafetyPolicyTests, ScreenChecksumsBecomeZerosInBothForms)
{
    const struct
    {
        std::string name;
        std::string input;
        std::string expected;
    } cases[] = {
        {"7-bit", "\x1bP1!~1A2B\x1b\\", "\x1bP1!~0000\x1b\\"},
        {"7-bit without an id", "\x1bP!~F\x1b\\", "\x1bP!~0000\x1b\\"},
        {"8-bit, long checksum",
         "\x90"
         "12!~ABCDEF12\x9c",
         "\x90"
         "12!~0000\x9c"},
        {"two reports among other replies",
         "a\x1bP1!~1a\x1b\\b\x90"
         "2!~ff\x9c"
         "c",
         "a\x1bP1!~0000\x1b\\b\x90"
         "2!~0000\x9c"
         "c"},
        {"an escape just before a report", "\x1b\x1bP1!~12\x1b\\", "\x1b\x1bP1!~0000\x1b\\"},
        {"no hex digit", "\x1bP1!~\x1b\\", "\x1bP1!~\x1b\\"},
        {"7-bit introducer, 8-bit terminator", "\x1bP1!~1A2B\x9c", "\x1bP1!~1A2B\x9c"},
        {"8-bit introducer, 7-bit terminator",
         "\x90"
         "1!~1A2B\x1b\\",
         "\x90"
         "1!~1A2B\x1b\\"},
        {"cut before its terminator ends", "\x1bP1!~1A2B\x1b", "\x1bP1!~1A2B\x1b"},
        {"another DCS reply", "\x1bP1$r0m\x1b\\", "\x1bP1$r0m\x1b\\"},
        {"a non-hex digit in the checksum", "\x1bP1!~12G4\x1b\\", "\x1bP1!~12G4\x1b\\"},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> input = bytes(c.input);
        std::vector<uint8_t> scratch;
        const std::span<const uint8_t> output = SafetyPolicy::withoutScreenChecksums(input, scratch);
        EXPECT_EQ(std::string(output.begin(), output.end()), c.expected) << c.name;
        if (c.input == c.expected) {
            EXPECT_EQ(output.data(), input.data())
                << c.name << ": unchanged input is answered without a copy";
        }
    }
}

} // namespace
} // namespace vesk
