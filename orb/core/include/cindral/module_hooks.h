// The broker's modules set themselves up and tear themselves down through
// module hooks: functions of one mode, kept in a fixed table in the order
// they were registered. Start-up runs them first to last, shutdown last to
// first.
#pragma once
#include <cstdint>
#include <span>

using _Cindral_ModuleHook = int32_t (*)(int32_t mode);

enum _Cindral_ModuleHookMode : int32_t {
  CINDRAL_HOOK_INITIALISE = 0,
  CINDRAL_HOOK_SHUT_DOWN = 1,
  CINDRAL_HOOK_PRINT_USAGE = 2,
};

constexpr int32_t CINDRAL_MODULE_HOOK_SLOTS = 40;

// Appends the hook: 0, or -1 (and nothing stored) when all slots are taken.
int32_t register_module_callback(_Cindral_ModuleHook hook);
// Mode 1 calls every hook from the last registered to the first; any other
// mode from the first to the last.
void run_module_callbacks(int32_t mode);
int32_t module_callback_count();

// A module's usage lines (mode 2), in order, on standard output; 0.
int32_t print_module_usage(std::span<const char* const> lines);

// Told of every hook call before it is made (tests follow the order with it);
// null stops it. Returns the previous observer.
using _Cindral_ModuleHookObserver = void (*)(_Cindral_ModuleHook hook, int32_t mode);
_Cindral_ModuleHookObserver set_module_callback_observer(_Cindral_ModuleHookObserver observer);
