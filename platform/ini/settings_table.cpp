/*
 * Converts 32-bit settings values to their text in the file and back, in the form the caller
 * chooses.
 */
#include "platform/ini/settings_table.h"

#include <cstdio>

#include "platform/text/int_conversion.h"

std::string SettingsText(TSettingsForm form, uint32_t value) {
    if (form == TSettingsForm::SignedDecimal)
        return std::to_string(static_cast<int32_t>(value));
    // The longest text is "$FFFFFFFF", 9 characters and a terminating zero, so it fits in 16.
    char text[16];
    std::snprintf(text, sizeof text, "$%X", value);
    return text;
}

uint32_t ReadSettingsValue(const TIniFile& ini, const char* section, const char* key,
                           TSettingsForm form, uint32_t defaultValue) {
    if (form == TSettingsForm::SignedDecimal)
        return static_cast<uint32_t>(
            ini.ReadInteger(section, key, static_cast<int32_t>(defaultValue)));
    return TextToDword(ini.ReadString(section, key, SettingsText(form, defaultValue)));
}
