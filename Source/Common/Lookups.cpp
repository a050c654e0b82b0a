// Option, attribute and marked-choice lookups; zero-filled allocation.

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "CupsLegacy.h"
#include "Lookups.h"
#include "Tables.h"

// The table must end with a row whose name is null. code may be null for a mere membership test.
// Since a miss writes nothing, a caller can preset *code with its default, as codedOption does.
bool lookupKeyword(const keyword_table *table, const char *text, int32_t *code)
{
    if (!table || !text)
        return false;
    for (; table->name; ++table) {
        if (strcmp(table->name, text) == 0) {
            if (code)
                *code = table->code;
            return true;
        }
    }
    return false;
}

// Names match in any case and the first match wins. The result is never null, so callers can
// compare it directly, but an absent option looks like an empty one; cupsGetOption tells them
// apart.
const char *getCupsOptionValue(const zel_raster *record, const char *name)
{
    if (!record || !name || !record->options || record->numOptions <= 0)
        return "";
    for (int i = 0; i < record->numOptions; ++i) {
        const cups_option_t &option = record->options[i];
        if (option.name && strcasecmp(option.name, name) == 0)
            return option.value ? option.value : "";
    }
    return "";
}

const char *getPPDMarkedItem(ppd_file_t *ppd, const char *keyword)
{
    if (!ppd || !keyword)
        return "";
    ppd_choice_t *choice = legacy::ppdFindMarkedChoice(ppd, keyword);
    return choice ? choice->choice : "";
}

// Returns the PPD code text of the marked choice, where getPPDMarkedItem returns its keyword. Both
// point into the PPD's own data and are valid only until it is closed.
const char *getPPDMarkedItemCode(ppd_file_t *ppd, const char *keyword)
{
    if (!ppd || !keyword)
        return "";
    ppd_choice_t *choice = legacy::ppdFindMarkedChoice(ppd, keyword);
    return (choice && choice->code) ? choice->code : "";
}

// A missing attribute is null here, not "" as in the marked-choice lookups, so test the result
// before comparing it.
const char *getPPDAttrValue(ppd_file_t *ppd, const char *keyword)
{
    if (!ppd || !keyword)
        return nullptr;
    ppd_attr_t *attr = legacy::ppdFindAttr(ppd, keyword, nullptr);
    return attr ? attr->value : nullptr;
}

bool hasPPDOption(ppd_file_t *ppd, const char *keyword)
{
    return ppd && keyword && legacy::ppdFindOption(ppd, keyword) != nullptr;
}

bool isPPDAttrTrue(ppd_file_t *ppd, const char *keyword)
{
    const char *value = getPPDAttrValue(ppd, keyword);
    return value && strcasecmp(value, "True") == 0;
}

// record is read without a null check, so the caller must pass a real one.
bool sendsColourRows(const zel_raster *record)
{
    return record->hasColorControl && record->colorControl != ColorControl::Gray && !record->ditherLibrary;
}

// This reads the marked choice of an option, not an attribute; without a PPD the choice is "" and
// the answer false.
bool isMultiColor(ppd_file_t *ppd)
{
    return strcasecmp(getPPDMarkedItem(ppd, "ZLGradation"), "True") == 0;
}

int isZLTxMediaType(ppd_file_t *ppd) { return isPPDAttrTrue(ppd, "ZLTxMediaType") ? 1 : 0; }
int isZLFastMono(ppd_file_t *ppd) { return isPPDAttrTrue(ppd, "ZLFastMono") ? 1 : 0; }
int isZLPaperSizeCheck(ppd_file_t *ppd) { return isPPDAttrTrue(ppd, "ZLPaperSizeCheck") ? 1 : 0; }

// Returns 0 on success and 1 on failure, the reverse of lookupKeyword. The row's code is split low
// byte first: 0x1234 would give 0x34, then 0x12. Without a match data->code keeps its old bytes.
int setResolution(resolution_data *data)
{
    if (!data)
        return 1;
    for (const keyword_table *row = resolution_table; row->name; ++row) {
        if (strcasecmp(row->name, data->name) == 0) {
            data->code[0] = static_cast<unsigned char>(row->code & 0xFF);
            data->code[1] = static_cast<unsigned char>((row->code >> 8) & 0xFF);
            return 0;
        }
    }
    return 1;
}

// A size of 0 is raised to 1 because calloc may return null for 0, which would look like a
// failure.
void *LocalMalloc(unsigned long size) { return calloc(1, size ? size : 1); }

void *LocalMalloc(unsigned long size, const JobContext &context)
{
    void *p = LocalMalloc(size);
    if (!p)
        context.write(LogLevel::Error,
                      "failed to allocate memory(LocalMalloc) " + std::to_string(size));
    return p;
}

// Works in place, so text must be writable. Only ASCII letters change; bytes of multi-byte
// characters stay as they are, whatever the locale.
char *makeUpper(char *text)
{
    if (!text)
        return text;
    for (char *p = text; *p; ++p)
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 'a' + 'A');
    return text;
}

// Digit values for the characters '0' through 'f'.
static const unsigned char kHexDigitValues[55] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9,           // '0'..'9'
    0, 0, 0, 0, 0, 0, 0,                    // ':'..'@'
    10, 11, 12, 13, 14, 15,                 // 'A'..'F'
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 'G'..'S'
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 'T'..'`'
    10, 11, 12, 13, 14, 15};                // 'a'..'f'

// 'A' is 65 - 48 = 17, which holds 10, and 'f' is 54, the last index. A character that is no
// hexadecimal digit gives 0, the same as '0', so callers can't detect it here.
int strToChar(char c)
{
    // Without the cast a byte from 0x80 up could be negative; with it the index is at least 80,
    // and the range test turns it away.
    int i = static_cast<unsigned char>(c) - '0';
    if (i < 0 || i >= static_cast<int>(sizeof kHexDigitValues))
        return 0;
    return kHexDigitValues[i];
}
