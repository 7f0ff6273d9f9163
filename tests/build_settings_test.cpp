// Build settings reach the program byte for byte. The headers included here are written at
// configure time by cmake/BuildSettings.cmake, the code that writes BuildSettings.h, from the
// awkward values in tests/CMakeLists.txt; the bytes CMake holds for them are spelled out below.

#include "EmptyBuildSettings.h"
#include "OddBuildSettings.h"

#include <cstddef>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <string_view>

namespace {
// The whole array, its closing NUL included, so that the sizes are compared as well.
template <std::size_t N> constexpr std::string_view Bytes(const char (&array)[N]) {
    return std::string_view(array, N);
}

struct Setting {
    const char* name;
    std::string_view generated;
    std::string_view expected;
};

std::ostream& operator<<(std::ostream& out, const Setting& setting) {
    return out << setting.name;
}

class BuildSettingsTest : public ::testing::TestWithParam<Setting> {};

TEST_P(BuildSettingsTest, ArrayHoldsTheConfiguredBytes) {
    EXPECT_EQ(GetParam().generated, GetParam().expected);
}

// "\xc3\xbc" is "ü" in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Settings, BuildSettingsTest,
    ::testing::Values(
        // CMake text that would be expanded if it were evaluated again; a trailing backslash.
        Setting{"OddSiteHost", Bytes(OddBuildSettings::SiteHost),
                Bytes("@TRELVIX_SITE_HOST@;${CMAKE_COMMAND};a\\;b:8080\\")},
        // Real control characters, a quote and the end of a C comment.
        Setting{"OddLinkAddress", Bytes(OddBuildSettings::LinkAddress),
                Bytes("http://h\xc3\xbcgel.example/?q=\"*/\t\n")},
        // A backslash sequence that must stay two characters, a quote, a non-ASCII letter and
        // an escape that a string literal would turn into 'A'.
        Setting{"OddSettingsKey", Bytes(OddBuildSettings::SettingsKey),
                Bytes("Tab\\tKey\"\xc3\xbc\\x41")},
        Setting{"EmptySiteHost", Bytes(EmptyBuildSettings::SiteHost), Bytes("")},
        Setting{"EmptyLinkAddress", Bytes(EmptyBuildSettings::LinkAddress), Bytes("")},
        Setting{"EmptySettingsKey", Bytes(EmptyBuildSettings::SettingsKey), Bytes("")}),
    [](const ::testing::TestParamInfo<Setting>& info) { return std::string(info.param.name); });
} // namespace
