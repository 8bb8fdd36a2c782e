// GWTEST.DLL: a module that carries nothing but the compiled test_dialogs.rc.
