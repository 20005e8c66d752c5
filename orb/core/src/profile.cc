#include "iop/profile.h"

#include "cindral/transport.h"

#include "os/immortal.h"
#include "os/mutex.h"

namespace {
struct ProfileMutex;
}  // namespace

TVM_Mutex& iop_profile_mutex() {
  // Never destroyed: handles held by other static objects are let go at exit.
  return qz_immortal<TVM_Mutex, ProfileMutex>();
}

_IOP_ProfileBase::~_IOP_ProfileBase() = default;

_Cindral_ClientRef _IOP_ProfileBase::client() const { return {}; }

int32_t _IOP_ProfileBase::references() const {
  TVM_MutexLock lock(&iop_profile_mutex());
  return count_;
}

_IOP_Profile _IOP_Profile::adopt(_IOP_ProfileBase* profile) {
  _IOP_Profile handle;
  // Without the profile mutex no count could be guarded: no profile is
  // handed out, so none is ever counted without it.
  if (profile != nullptr && !iop_profile_mutex().created()) {
    delete profile;
    return handle;
  }
  handle.profile_ = profile;
  return handle;
}

_IOP_Profile::_IOP_Profile(_IOP_ProfileBase* profile) : profile_(profile) {
  if (profile_ == nullptr) return;
  TVM_MutexLock lock(&iop_profile_mutex());
  ++profile_->count_;
}

_IOP_Profile& _IOP_Profile::operator=(const _IOP_Profile& other) {
  _IOP_Profile copy(other);  // retains before the release: self-assignment is safe
  return *this = std::move(copy);
}

_IOP_Profile& _IOP_Profile::operator=(_IOP_Profile&& other) noexcept {
  if (this != &other) {
    _IOP_Profile old;
    old.profile_ = profile_;
    profile_ = other.profile_;
    other.profile_ = nullptr;
  }
  return *this;
}

_IOP_Profile::~_IOP_Profile() {
  if (profile_ == nullptr) return;
  // The destructor runs under the mutex, so a dying default profile leaves
  // the intern tables before anyone can find it there.
  TVM_MutexLock lock(&iop_profile_mutex());
  if (--profile_->count_ == 0) delete profile_;
}

bool _IOP_ProfileList::push_front(const _IOP_Profile& profile) {
  return contains(profile) || ZOTL_ListNC<_IOP_Profile>::push_front(profile);
}

bool _IOP_ProfileList::push_back(const _IOP_Profile& profile) {
  return contains(profile) || ZOTL_ListNC<_IOP_Profile>::push_back(profile);
}

bool _IOP_ProfileList::equal(const _IOP_ProfileList& a, const _IOP_ProfileList& b) {
  if (&a == &b) return true;
  if (a.count() != b.count()) return false;
  _IOP_ProfileIter it(const_cast<_IOP_ProfileList&>(b), true);
  _IOP_Profile profile;
  for (; it.current(&profile); it.next())
    if (!a.contains(profile)) return false;
  return true;
}

_IOP_ProfileIter::_IOP_ProfileIter(_IOP_ProfileList& list, bool all, uint32_t tag)
    : iter_(list), all_(all), tag_(tag) {
  while (skip()) iter_.next();
}

bool _IOP_ProfileIter::skip() const {
  _IOP_Profile profile;
  return !all_ && iter_.current(&profile) && profile->tag() != tag_;
}

void _IOP_ProfileIter::next() {
  iter_.next();
  while (skip()) iter_.next();
}

void _IOP_ProfileIter::previous() {
  iter_.previous();
  while (skip()) iter_.previous();
}
