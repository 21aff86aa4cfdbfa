/* A plug-in module that takes its process down as soon as it is loaded: the
   scanner tests use it to show that a crash fails one file only. */
#include <stdlib.h>

__attribute__ ((constructor)) static void crashOnLoad (void)
{
    abort();
}

void* GetPluginFactory (void)
{
    return 0;
}
