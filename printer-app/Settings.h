// The printer application's settings: how IPP job and printer attributes
// become the PPD choices and job options the CUPS filter would receive.
//
// A job's IPP values (PAPPL's print options, the job's own attributes and
// the printer defaults behind them) are looked up in one table, kSettings
// (Settings.cpp). Each row names an IPP attribute and one of its values and
// the PPD option choice, or the job option, that stands for it. The
// resulting name=value list is marked in the printer's PPD and given to the
// job record exactly as the filter's option string would be, so the same
// option resolution sets every field of the record.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "CupsLegacy.h"

namespace zlapp {

struct SettingRow {
    const char *attribute;  // IPP attribute
    // The IPP value: a keyword, "true"/"false", a resolution such as
    // "600x600dpi", an integer range "LOW..HIGH", or "*" for any value.
    const char *value;
    const char *option;     // the PPD option or job option of the filter
    // Its value: a PPD choice, or "*" for the IPP value itself.
    const char *choice;
};

extern const SettingRow kSettings[];
extern const size_t kSettingCount;

// The ZL settings that have no standard IPP attribute: printer defaults
// ("NAME-default", "NAME-supported") and job attributes of the same name.
// Text settings have no "NAME-supported": PAPPL and its clients send them
// as text.
enum class VendorType { Keyword, Boolean, Integer, Text };

struct VendorSetting {
    const char *attribute;
    VendorType type;
    // The PPD option behind it: the setting is offered only when the PPD
    // has the option. Null for settings that every printer offers.
    const char *option;
};

extern const VendorSetting kVendorSettings[];
extern const size_t kVendorSettingCount;

// The job attribute that carries the user-authentication password. Its
// value never reaches PAPPL: the operation hook swaps it for a one-time
// reference (Secrets.h).
constexpr const char *kPasswordAttribute = "zl-user-auth-password";

using Values = std::vector<std::pair<std::string, std::string>>;

// The filter's job options for a job's IPP values (attribute, value text),
// in table order: for every attribute the rows of the first matching value
// apply; a later row replaces an earlier value of the same option.
Values mapToOptions(const Values &ipp);

// The rows of an attribute whose option and choice exist in the PPD (a job
// option row counts when the PPD has the option, or always for options the
// filter reads from the job alone).
std::vector<const SettingRow *> offeredRows(ppd_file_t *ppd, const char *attribute);

// True when value matches the row's value pattern.
bool rowMatches(const SettingRow &row, const std::string &value);

// Job options read straight from the job (not PPD options).
bool isJobOption(const char *option);

// True for a vendor setting of type Text.
bool isTextSetting(const char *attribute);

// "Custom.W.HHxH.HH" in points for a media size in hundredths of millimetres.
std::string customSizeChoice(int widthHmm, int lengthHmm);

// Hexadecimal text of the bytes of text (the job-account options' form).
std::string hexText(const std::string &text);

}  // namespace zlapp
