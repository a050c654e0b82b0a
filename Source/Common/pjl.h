// Job language: the PJL job frame, the PJL device environment, the
// colour-matching parameter download and the user-authentication (MJL) wrapper.
#pragma once

#include <string>

#include "zel_raster.h"

int pjlMakeJobStart(zel_raster *record);
int pjlMakeEnterLanguagePCL();
int pjlMakeJobEnd(zel_raster *record);
int pjlMakeUel();
int pjlMakeEnvironment(zel_raster *record, page_data *page);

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
