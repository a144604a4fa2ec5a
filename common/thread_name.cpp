/*
 * Shortens the name before the call, because pthread_setname_np refuses a longer one outright.
 */
#include "common/thread_name.h"

#include <cstring>
#include <string>

#include <pthread.h>

void nameThisThread(const char* name)
{
    const std::string kept(name, strnlen(name, 15));
    pthread_setname_np(pthread_self(), kept.c_str());
}
