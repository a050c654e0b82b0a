// The filter's job driver; main() only calls it.
#pragma once

int ZLRasterToPCLMain(int argc, char *argv[]);
