// Lookups: a keyword in a table, a job option, a PPD option, choice or
// attribute; and the small helpers that go with them (zero-filled
// allocation, upper case, hexadecimal digits).
#pragma once

#include <cstdint>

#include "Tables.h"
#include "zel_raster.h"

// Exact, case-sensitive lookup over the table's rows; true and *code set on
// a match, false (code untouched) otherwise.
bool lookupKeyword(const keyword_table *table, const char *text, int32_t *code);

const char *getCupsOptionValue(const zel_raster *record, const char *name);
const char *getPPDMarkedItem(ppd_file_t *ppd, const char *keyword);
const char *getPPDMarkedItemCode(ppd_file_t *ppd, const char *keyword);
bool isMultiColor(ppd_file_t *ppd);
int isZLTxMediaType(ppd_file_t *ppd);
int isZLFastMono(ppd_file_t *ppd);
int isZLPaperSizeCheck(ppd_file_t *ppd);
int setResolution(resolution_data *data);
// Zero-filled memory (free with free()), or null; the second form reports
// the failure as an error in context.
void *LocalMalloc(unsigned long size);
void *LocalMalloc(unsigned long size, const JobContext &context);
char *makeUpper(char *text);
int strToChar(char c);

// The page's output rows are the raster's three colour bytes per pixel: a
// colour mode (the colour-control option set and not "Gray") without the
// dither library, whose 1-bit rows override every mode. The rows are then
// compressed in 3-byte pixel units and the method is selected with
// "\x1b/b5M" instead of "\x1b*b5M".
bool sendsColourRows(const zel_raster *record);

// PPD attribute value (first attribute with that keyword) or null.
const char *getPPDAttrValue(ppd_file_t *ppd, const char *keyword);
// The PPD has an option with that keyword (whatever is marked).
bool hasPPDOption(ppd_file_t *ppd, const char *keyword);
// PPD attribute exists and its value is "True" (any case).
bool isPPDAttrTrue(ppd_file_t *ppd, const char *keyword);
