// The address history never keeps a user name and password typed into an address.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "packager/shell/history.h"
#include "platform/settings.h"

namespace {

class Box : public IAddressBox {
  public:
    int AddString(const std::string& text) override {
        entries.push_back(text);
        return static_cast<int>(entries.size()) - 1;
    }
    void SetCurSel(int) override {}
    void SetText(const std::string&) override {}
    std::vector<std::string> entries;
};

class HistoryCredentialsTest : public ::testing::Test {
  protected:
    void SetUp() override {
#ifndef _WIN32
        m_config = std::filesystem::temp_directory_path() /
                   ("qbhc-" + std::to_string(static_cast<long>(getpid())));
        std::filesystem::create_directories(m_config);
        setenv("XDG_CONFIG_HOME", m_config.c_str(), 1);
#endif
        ASSERT_TRUE(platform::SetSettingsKey("Tarnwick", "quillbox-history-credentials-test"));
        platform::RemoveSettings();
    }
    void TearDown() override {
        platform::RemoveSettings();
#ifndef _WIN32
        std::error_code ignored;
        std::filesystem::remove_all(m_config, ignored);
#endif
    }
    std::filesystem::path m_config;
};

TEST_F(HistoryCredentialsTest, AddressesAreStoredWithoutUserAndPassword) {
    struct Case {
        const char* given;
        const char* stored;
    } cases[] = {
        {"http://user:secret@host:8080/a?b=c@d", "http://host:8080/a?b=c@d"},
        {"https://user@host/x", "https://host/x"},
        {"http://u:p:q@w@host", "http://host"},
        {"http://host/mail@box/page.htm", "http://host/mail@box/page.htm"},
        {"/home/me/pages/a@b.htm", "/home/me/pages/a@b.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(c.stored, WithoutCredentials(c.given));
        RecordHistory(c.given);
    }
    // Recording the same address with other credentials finds the stored entry.
    RecordHistory("http://other:pw@host:8080/a?b=c@d");
    EXPECT_EQ(5, platform::ReadSettingInt(kHistorySection, "number", -1));
    EXPECT_EQ(0, platform::ReadSettingInt(kHistorySection, "last", -1));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(cases[i].stored,
                  platform::ReadSettingString(kHistorySection, std::to_string(i), ""));
    }
}

TEST_F(HistoryCredentialsTest, EntriesStoredEarlierLoseTheirPasswordsWhenLoaded) {
    platform::WriteSettingInt(kHistorySection, "number", 2);
    platform::WriteSettingString(kHistorySection, "0", "http://a/");
    platform::WriteSettingString(kHistorySection, "1", "http://me:secret@b/page.htm");
    Box box;
    LoadHistory(box);
    EXPECT_EQ((std::vector<std::string>{"http://a/", "http://b/page.htm"}), box.entries);
    EXPECT_EQ("http://b/page.htm", platform::ReadSettingString(kHistorySection, "1", ""));
}

}  // namespace
