#include "app/LyraboxApp.h"

// lyrabox [--no-box] [FILE|FOLDER|file://URI]...
int main(int argc, char** argv) { return lyra::RunLyrabox(argc, argv); }
