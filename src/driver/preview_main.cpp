/*
 * Starts the preview run, whose exit status comes from RunPreview, not main.
 */
#include "driver/driver.h"

int main(int argc, char** argv) { feteroll::RunPreview(argc, argv); }
