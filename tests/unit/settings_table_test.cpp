// Every table of settings keys, walked row by row: each key round-trips in its form, a
// missing or unreadable key gives what its form promises, and nothing else in the file
// changes.
#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "avi/AVIHaLobster.h"
#include "jpeg/JPEGQualityunit.h"
#include "platform/ini/settings_table.h"

namespace {

// The text a value must have in the file, worked out apart from the code under test.
std::string expectedText(TSettingsForm form, uint32_t value) {
    if (form == TSettingsForm::HexDword)
        return "$" + QString::number(value, 16).toUpper().toStdString();
    return QString::number(static_cast<int32_t>(value)).toStdString();
}

// The text without the lines of the table's keys.
template <class Record, class Value>
std::string withoutTableKeys(const std::string& text,
                             const TSettingsSection<Record, Value>& section) {
    std::istringstream lines(text);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        bool tableKey = false;
        for (const auto& key : section.Keys)
            tableKey = tableKey || line.starts_with(std::string(key.Name) + "=");
        if (!tableKey)
            kept += line + "\n";
    }
    return kept;
}

template <class Record, class Value>
void walkSection(const TSettingsSection<Record, Value>& section, const std::string& path) {
    SCOPED_TRACE(section.Name);
    const std::string foreign = std::string("; kept as it is\n[Before]\nA=1\n[") + section.Name +
                                "]\nForeign=keep\n\n[After]\nB=2\n";
    std::ofstream(path, std::ios::binary) << foreign;
    TIniFile ini(path);

    Record record{};
    for (const auto& key : section.Keys)
        record.*key.Member = static_cast<Value>(0x5A5A5A5A);
    ReadSettings(ini, section, record);
    for (const auto& key : section.Keys)
        EXPECT_EQ(record.*key.Member, key.Default) << key.Name << " missing";

    const uint32_t values[] = {0, 1, 75, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x6376736D};
    for (const uint32_t value : values) {
        uint32_t step = 0;
        for (const auto& key : section.Keys)  // a different value in every key
            record.*key.Member = static_cast<Value>(value + step++);
        WriteSettings(ini, section, record);
        Record back{};
        ReadSettings(ini, section, back);
        for (const auto& key : section.Keys) {
            const auto written = static_cast<uint32_t>(record.*key.Member);
            EXPECT_EQ(ini.ReadString(section.Name, key.Name, "?"), expectedText(key.Form, written))
                << key.Name;
            EXPECT_EQ(back.*key.Member, record.*key.Member) << key.Name;
        }
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(withoutTableKeys(file.readAll().toStdString(), section), foreign);
    }

    // A text that is no number: the lenient hexadecimal form reads the digits before it
    // (none: 0), the decimal form falls back to the default.
    for (const auto& key : section.Keys)
        ini.WriteString(section.Name, key.Name, "junk");
    ReadSettings(ini, section, record);
    for (const auto& key : section.Keys)
        EXPECT_EQ(record.*key.Member, key.Form == TSettingsForm::HexDword ? Value{0} : key.Default)
            << key.Name << " unreadable";

    // A number beyond 32 bits: the hexadecimal form keeps its low 32 bits, the decimal form
    // falls back to the default.
    for (const auto& key : section.Keys)
        ini.WriteString(section.Name, key.Name,
                        key.Form == TSettingsForm::HexDword ? "$123456789" : "2147483648");
    ReadSettings(ini, section, record);
    for (const auto& key : section.Keys)
        EXPECT_EQ(record.*key.Member, key.Form == TSettingsForm::HexDword
                                          ? static_cast<Value>(0x23456789)
                                          : key.Default)
            << key.Name << " out of range";
}

TEST(SettingsTable, EveryKeyRoundTripsInItsFormAndLeavesTheRestAlone) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("pikrova.ini").toStdString();
    walkSection(AhlSettings, path);
    walkSection(JpegOutputSettings, path);
}

}  // namespace
