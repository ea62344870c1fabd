#include "app/LyraboxApp.h"

int main(int argc, char** argv) { return lyra::RunLyrabox(argc, argv); }
