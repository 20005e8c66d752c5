#include "cindral/error_module.h"
#include "cindral/module_hooks.h"
#include "os/error_module.h"
#include "os/immortal.h"
#include "vek/broker_modules.h"
#include "vek/initial_references.h"
#include "cindral/vek_orb.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <forward_list>
#include <mutex>
#include <string_view>
#include <unistd.h>

namespace {

// Start-up and shutdown run on one thread while no other uses the broker;
// the count and the state take no lock.
uint32_t init_count = 0;
int16_t broker_state = 0;  // -1 once shut down

struct InitialReferences {
  std::mutex mutex;
  std::forward_list<_VEK_InitialReference> list;  // newest names first
};

InitialReferences& initial_references() { return qz_immortal<InitialReferences>(); }

_VEK_InitialReference& entry_for(InitialReferences& all, const std::string& name) {
  for (_VEK_InitialReference& entry : all.list)
    if (entry.name == name) return entry;
  all.list.push_front(_VEK_InitialReference{name, {}, {}, {}});
  return all.list.front();
}

// "name=value" of an initial-reference option; a missing or malformed
// argument is reported and stored nowhere. The caller's text is not changed.
void take_initial_reference(const char* option, const char* argument, bool is_file) {
  const char* equals = argument != nullptr ? std::strchr(argument, '=') : nullptr;
  if (equals == nullptr) {
    const std::string message =
        std::string("Improper ") + option + " arg: '" + (argument != nullptr ? argument : "") + "'";
    print_error(_Cindral_error_module(), 0, QZ_INVALID_PARAMETER, message.c_str());
    return;
  }
  InitialReferences& all = initial_references();
  std::lock_guard<std::mutex> hold(all.mutex);
  _VEK_InitialReference& entry = entry_for(all, std::string(argument, equals));
  (is_file ? entry.file_name : entry.ior_text) = equals + 1;
}

// The initial references given as IOR text become objects once the modules
// that make object references have started.
void resolve_initial_references() {
  InitialReferences& all = initial_references();
  std::lock_guard<std::mutex> hold(all.mutex);
  for (_VEK_InitialReference& entry : all.list)
    if (!entry.ior_text.empty()) entry.object = _Cindral_Object::from_ior_text(_Cindral_String(entry.ior_text.c_str()));
}

// The interrupt handler ends the process at once. It is installed only when
// the process has not chosen what an interrupt does, and taken away again
// at shutdown, so that it never outlives the library that holds it.
void end_on_interrupt(int) { _exit(0); }

bool handler_installed = false;

void install_interrupt_handler() {
  struct sigaction current {};
  if (sigaction(SIGINT, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
      (current.sa_flags & SA_SIGINFO) != 0)
    return;
  struct sigaction ours {};
  ours.sa_handler = end_on_interrupt;
  sigemptyset(&ours.sa_mask);
  handler_installed = sigaction(SIGINT, &ours, nullptr) == 0;
}

void remove_interrupt_handler() {
  if (!handler_installed) return;
  handler_installed = false;
  struct sigaction current {};
  if (sigaction(SIGINT, nullptr, &current) != 0 || current.sa_handler != end_on_interrupt) return;
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(SIGINT, &plain, nullptr);
}

// "-Dkey=value" or "-Dkey": the text after "-D", split at its first "=".
void take_property(const char* text) {
  const std::string_view rest(text + 2);
  const size_t equals = rest.find('=');
  if (equals == std::string_view::npos) {
    _VEK_ORB::set_property(std::string(rest), std::string());
  } else {
    _VEK_ORB::set_property(std::string(rest.substr(0, equals)), std::string(rest.substr(equals + 1)));
  }
}

}  // namespace

void ORB_init(int32_t* argc, char** argv, const char* orb_id) {
  if (init_count++ != 0) return;
  register_broker_modules();
  // Sockets need no starting on this system.
  install_interrupt_handler();

  const int32_t given = argc != nullptr && argv != nullptr && *argc > 0 ? *argc : 0;
  int32_t kept = given > 0 ? 1 : 0;  // argv[0] stays
  for (int32_t i = 1; i < given; ++i) {
    const char* s = argv[i];
    if (s == nullptr) {
      argv[kept++] = argv[i];
    } else if (std::strcmp(s, "--") == 0) {
      while (i < given) argv[kept++] = argv[i++];
    } else if (std::strcmp(s, "-initialIOR") == 0 || std::strcmp(s, "-initialIORFile") == 0) {
      const char* argument = i + 1 < given ? argv[++i] : nullptr;
      take_initial_reference(s, argument, std::strcmp(s, "-initialIORFile") == 0);
    } else if (std::strcmp(s, "-?") == 0) {
      run_module_callbacks(CINDRAL_HOOK_PRINT_USAGE);
      std::exit(0);
    } else if (std::strncmp(s, "-D", 2) == 0) {
      take_property(s);
    } else {
      argv[kept++] = argv[i];
    }
  }
  if (argc != nullptr) *argc = kept;

  // An empty ORB id is no id (the broker's string has no empty text).
  if (orb_id != nullptr && *orb_id != '\0') _VEK_ORB::set_domain(_Cindral_String(orb_id));
  run_module_callbacks(CINDRAL_HOOK_INITIALISE);
  resolve_initial_references();
}

void _VEK_ORB::init(int32_t* argc, char** argv) { ORB_init(argc, argv, ""); }

void _VEK_ORB::shutdown() {
  if (init_count == 0) return;
  if (--init_count != 0) return;
  if (broker_state == -1) return;
  broker_state = -1;
  run_module_callbacks(CINDRAL_HOOK_SHUT_DOWN);
  remove_interrupt_handler();
}

std::optional<_VEK_InitialReference> find_initial_reference(const std::string& name) {
  InitialReferences& all = initial_references();
  std::lock_guard<std::mutex> hold(all.mutex);
  for (const _VEK_InitialReference& entry : all.list)
    if (entry.name == name) return entry;
  return std::nullopt;
}
