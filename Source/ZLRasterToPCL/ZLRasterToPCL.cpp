// ZLRasterToPCL: CUPS raster to the printer's PJL/PCL data stream.
//
// Usage (as CUPS runs it): ZLRasterToPCL job-id user title copies options [file]
// with the environment variable PPD naming the queue's PPD file.

#include "Main.h"

int main(int argc, char *argv[]) { return ZLRasterToPCLMain(argc, argv); }
