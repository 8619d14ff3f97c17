/*
 * Starts the report-writing run; main needs no return, since RunProgram is noreturn.
 */
#include "driver/driver.h"

int main(int argc, char** argv) { feteroll::RunProgram(argc, argv); }
