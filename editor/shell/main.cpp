// The editor's entry point: the program as EditorStart runs it.
#include "editor/app/EditorStart.h"

int main(int argc, char** argv) { return EditorStart::runProgram(argc, argv); }
