// Linked into every module of target code. Such a module keeps its whole state in its writable
// data (plain records, no constructors or destructors of its own), so the loader may unload and
// load it again by putting that data back as it was after the first load, which gives the module
// the fresh globals of a real reload without mapping it anew.
extern "C" __attribute__((visibility("default"))) const int KrResetsInPlace = 1;
