/* The module's only code: remember our instance handle on process attach.
   Built freestanding, with no C run-time, so the DLL imports nothing it does
   not need. */
typedef void *HINSTANCE;
typedef int BOOL;
typedef unsigned int DWORD;

#define DLL_PROCESS_ATTACH 1

/* Nothing in the module reads it; external linkage keeps the store. */
HINSTANCE printface_instance;

__declspec(dllexport) BOOL __stdcall DllMain(HINSTANCE instance, DWORD reason, void *reserved)
{
    (void)reserved;
    /* The loader's reason is a small number; only its low word is meaningful. */
    if ((reason & 0xFFFF) == DLL_PROCESS_ATTACH)
        printface_instance = instance;
    return 1;
}
