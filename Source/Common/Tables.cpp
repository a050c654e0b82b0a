// Keyword tables: PPD choice names and attribute values to the printer's codes.

#include "Common.h"

const keyword_table gBooleanTable[] = {
    {"True", 1}, {"False", 0}, {"On", 1}, {"Off", 0}, {"PrinterDefault", 2}, {nullptr, 0}};

const keyword_table gPaperNumberTable[] = {
    {"Letter", 2},          {"Legal", 3},          {"A4", 26},
    {"Executive", 1},       {"Env10", 81},         {"EnvMonarch", 80},
    {"EnvC5", 91},          {"EnvC6", 125},        {"EnvDL", 90},
    {"B5", 45},             {"Postcard", 71},      {"DoublePostcard", 72},
    {"EnvChou3", 77},       {"EnvChou4", 78},      {"EnvYou4", 79},
    {"Envelope4Rotated", 76}, {"Env9", 127},       {"FanFoldGermanLegal", 9},
    {"A5", 25},             {"A6", 24},            {"EnvC4", 126},
    {"Statement", 139},     {"ZLLegal", 131},      {"PRC16K184x260", 89},
    {"PRC16K195x270", 34},  {"PRC16K197x273", 17}, {"A3", 27},
    {"B4", 46},             {"B6", 44},            {"Tabloid", 6},
    {"EnvKaku2", 135},      {"EnvKaku3", 136},     {"ZLEnvYou0", 138},
    {"PRC8K260x368", 35},   {"PRC8K270x390", 33},  {"PRC8K273x394", 19},
    {"EnvChou40", 140},     {"B6HALF", 65520},     {"3x5", 132},
    {"4x6", 74},            {"5x7", 122},          {"8.5_SQ", 142},
    {"Folio", 143},         {"B7", 43},            {"B8", 42},
    {nullptr, 0}};

const keyword_table gPaperIDTable[] = {
    {"Letter", 1},          {"Legal", 5},          {"A4", 9},
    {"Executive", 7},       {"Env10", 20},         {"EnvMonarch", 37},
    {"EnvC5", 28},          {"EnvC6", 31},         {"EnvDL", 27},
    {"B5", 13},             {"Postcard", 43},      {"DoublePostcard", 82},
    {"EnvChou3", 73},       {"EnvChou4", 74},      {"EnvYou4", 91},
    {"Envelope4Rotated", 271}, {"Env9", 19},       {"FanFoldGermanLegal", 14},
    {"A5", 11},             {"A6", 70},            {"EnvC4", 30},
    {"Statement", 6},       {"ZLLegal", 268},      {"PRC16K184x260", 89},
    {"PRC16K195x270", 34},  {"PRC16K197x273", 17}, {"A3", 8},
    {"B4", 12},             {"B6", 88},            {"Tabloid", 3},
    {"EnvKaku2", 71},       {"EnvKaku3", 72},      {"3x5", 270},
    {"4x6", 74},            {"5x7", 122},          {"8.5_SQ", 142},
    {"Folio", 143},         {"B7", 43},            {"B8", 42},
    {nullptr, 0}};

const keyword_table gPageOrientationTable[] = {
    {"Portrait", 1}, {"Landscape", 2}, {"ReversePortrait", 3}, {"ReverseLandscape", 4},
    {nullptr, 0}};

const keyword_table gPaperSourceTable[] = {
    {"Auto", 0},  {"Tray1", 1},  {"Tray2", 2},       {"Tray3", 5},
    {"Tray4", 10}, {"Tray5", 11}, {"MPF", 3},        {"ManualFeed", 4},
    {"FrontTray", 6}, {"PaperFeeder", 7}, {"NormalTray", 8}, {"MPT", 9},
    {nullptr, 0}};

const keyword_table gMediaTypeTable[] = {
    {"PrinterDefault", 0}, {"Plain", 1},       {"Recycled", 2},    {"Letterhead", 3},
    {"Bond", 4},           {"Cardstock", 5},   {"Rough", 6},       {"Labels", 8},
    {"Transparency", 7},   {"UserType1", 10},  {"UserType2", 11},  {"UserType3", 12},
    {"UserType4", 13},     {"UserType5", 14},  {"UserType6", 18},  {"UserType7", 19},
    {"UserType8", 20},     {"UserType9", 21},  {"UserType10", 22}, {"UserType11", 23},
    {"UserType12", 24},    {"UserType13", 25}, {"UserType14", 26}, {"UserType15", 27},
    {"UserType16", 28},    {"UserType17", 29}, {"UserType18", 30}, {"UserType19", 31},
    {"UserType20", 32},    {"Labels1", 15},    {"Labels2", 16},    {"Glossy", 17},
    {"Light", 91},         {"MediumLight", 92}, {"Medium", 93},    {"MediumHeavy", 94},
    {"Heavy", 95},         {"UltraHeavy", 96}, {"UltraHeavy1", 97}, {"UltraHeavy2", 98},
    {"UltraHeavy3", 99},   {nullptr, 0}};

const keyword_table gDuplexTable[] = {
    {"None", 1}, {"DuplexNoTumble", 2}, {"DuplexTumble", 3}, {nullptr, 0}};

const keyword_table gPrintQuarlityTable[] = {
    {"300x300dpi", 0},   {"600x600dpi", 1},       {"1200x600dpi", 2},  {"600x300dpi", 3},
    {"300x600dpi", 4},   {"300x150dpi", 5},       {"150x300dpi", 6},   {"600x1200dpi", 7},
    {"Q600xQ600dpi", 8}, {"72x72dpi", 9},         {"600x2400dpi", 10}, {"600x2400dpiMulti", 11},
    {"1200x1200dpi", 12}, {"600x600dpiMulti", 13}, {"400x400dpi", 14}, {nullptr, 0}};

const keyword_table gPrintModeTable[] = {
    {"Auto", 0}, {"Office", 1}, {"NoPrCm", 2}, {"Gray", 3}, {nullptr, 0}};

const keyword_table gColorRenderStyleTable[] = {
    {"Auto", 0},   {"Natural", 1}, {"Vivid", 2}, {"HighBrightness", 3},
    {"DigCam", 4}, {"sRGB", 5},    {nullptr, 0}};

const keyword_table gBlackFinishTable[] = {{"Gloss", 1}, {"Matte", 2}, {nullptr, 0}};

const keyword_table gMultiOutputModeTable[] = {
    {"PrinterSetting", 0}, {"False", 1},  {"Small", 2}, {"Intermediate", 3},
    {"Large", 4},          {"Medium", 5}, {"Light", 6}, {nullptr, 0}};

const keyword_table gDitherKindTable[] = {{"Mesh", 1}, {"LineArt", 2}, {nullptr, 0}};

const keyword_table gDitherSizeTable[] = {
    {"Fine", 1}, {"Normal", 2}, {"Coarse", 3}, {nullptr, 0}};

const keyword_table gTrappingTable[] = {
    {"PrinterSetting", 0}, {"Off", 1}, {"Narrow", 2}, {"Wide", 3}, {nullptr, 0}};

const keyword_table gZeluserTable[] = {
    {"RGN0", 0}, {"RGN1", 1}, {"RGN2", 2}, {"RGN3", 3}, {"RGN4", 4},   {"RGN5", 5},
    {"RGN6", 6}, {"RGN7", 7}, {"RGN8", 8}, {"RGN9", 9}, {"RGN10", 10}, {nullptr, 0}};

const keyword_table resolution_table[] = {
    {"600", 257}, {"300", 0}, {"1200", 513}, {"400", 1028}, {nullptr, 0}};
