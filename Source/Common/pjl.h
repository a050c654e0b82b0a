// Job language: the PJL job frame, the PJL device environment, the
// colour-matching parameter download and the user-authentication (MJL) wrapper.
#pragma once

#include <string>

#include "zel_raster.h"

class DataSink;

// Each writer appends to the output it is handed; the forms without one
// write to the filter's one output (stdOutput()). They return 1 when an
// input they need is missing (or the paper source is out of range) and 0
// otherwise.
int pjlMakeJobStart(DataSink &out, zel_raster *record);
int pjlMakeEnterLanguagePCL(DataSink &out);
int pjlMakeJobEnd(DataSink &out, zel_raster *record);
int pjlMakeUel(DataSink &out);
int pjlMakeEnvironment(DataSink &out, zel_raster *record, page_data *page);

int pjlMakeJobStart(zel_raster *record);
int pjlMakeEnterLanguagePCL();
int pjlMakeJobEnd(zel_raster *record);
int pjlMakeUel();
int pjlMakeEnvironment(zel_raster *record, page_data *page);

int mjlMakeJobStart(DataSink &out, zel_raster *record);
int mjlMakeJobEnd(DataSink &out, zel_raster *record);

int mjlMakeJobStart(zel_raster *record);
int mjlMakeJobEnd(zel_raster *record);

// A text from outside (title, user, printer or application name, job
// account) made safe for a PJL or MJL line: every double quote becomes a
// space and the text ends before its first byte below 0x20 or equal to 0x7F.
// Null gives the empty text.
std::string cleanPJLText(const char *text);

// A text from outside made safe for one standard-error message line: every
// byte below 0x20 or equal to 0x7F becomes "?", so the text can neither end
// the message nor start a message of its own. Null gives "(null)".
std::string cleanMessageText(const char *text);
