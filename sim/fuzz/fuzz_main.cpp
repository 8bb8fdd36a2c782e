// The libFuzzer program: the engine brings main(); the target is LLVMFuzzerTestOneInput of the
// case library this program links. Nothing else lives here.
