/*
 * Keeps a linked list of named components and gives each component class a typed way to find,
 * create and clone itself there. Names are unique within a list, and new entries go in at the
 * head. A typed lookup goes from the class's component_name to the entry and then through cast to
 * the class. Each entry holds one count on its component and gives it back when the entry is
 * removed or the list is destroyed.
 */
#include "cindral/call_info.h"

#include "cindral/representation_list.h"
#include "cindral/system_exception.h"
#include "cindral/value_holder.h"

#include <new>

// A component whose owned_ is 0 is not deleted at count zero; its storage is left to whoever made
// it.
void _Cindral_CallInfo::Component::release() {
  if (--count_ == 0 && owned_ != 0) delete this;
}

_Cindral_CallInfo::~_Cindral_CallInfo() {
  // Unlinked one by one: a long list must not recurse through the entries.
  while (head_ != nullptr) {
    std::unique_ptr<Entry> entry = std::move(head_);
    head_ = std::move(entry->next);
    entry->component->release();
  }
}

// Equal names have equal lengths and equal first characters, so differing
// tags rule a match out.
uint64_t _Cindral_CallInfo::name_tag(const _Cindral_String& name) {
  const char* chars = name.is_null() ? nullptr : name.c_str();
  // The length sits above the low eight bits and the first character in them: "CallException"
  // gives 13 << 8 | 67 = 3395.
  return chars != nullptr ? uint64_t(uint32_t(name.length())) << 8 | uint8_t(chars[0]) : 0;
}

_Cindral_CallInfo::Component* _Cindral_CallInfo::find(const _Cindral_String& name) const {
  return find(name, name_tag(name));
}

_Cindral_CallInfo::Component* _Cindral_CallInfo::find(const _Cindral_String& name, uint64_t tag) const {
  for (const Entry* entry = head_.get(); entry != nullptr; entry = entry->next.get())
    if (entry->has_name(name, tag)) return entry->component;
  return nullptr;
}

bool _Cindral_CallInfo::add(const _Cindral_String& name, Component* component, int32_t handed_over) {
  // Duplicates are refused before anything is cloned. On every false return a handed-over
  // component still belongs to the caller.
  if (component == nullptr || find(name) != nullptr) return false;
  Component* stored = handed_over != 0 ? component : component->clone();
  if (stored == nullptr) return false;
  std::unique_ptr<Entry> entry(new (std::nothrow) Entry{name, name_tag(name), stored, nullptr});
  if (entry == nullptr) {
    // Only the clone made here is deleted; find_or_create deletes its own component when add
    // fails.
    if (stored != component) delete stored;
    return false;
  }
  // Counted only once the entry exists, so the failures above have no count to undo.
  stored->retain();
  entry->next = std::move(head_);
  head_ = std::move(entry);
  return true;
}

bool _Cindral_CallInfo::remove(const _Cindral_String& name) {
  const uint64_t tag = name_tag(name);
  // link points at the pointer that owns the entry, so the head and a later entry are unlinked in
  // the same way.
  for (std::unique_ptr<Entry>* link = &head_; *link != nullptr; link = &(*link)->next) {
    if (!(*link)->has_name(name, tag)) continue;
    std::unique_ptr<Entry> entry = std::move(*link);
    *link = std::move(entry->next);
    entry->component->release();
    return true;
  }
  return false;
}

template <class C>
C* _Cindral_CallComponent<C>::find(const _Cindral_CallInfo* info) {
  if (info == nullptr) return nullptr;
  struct Key {
    const _Cindral_String& name;
    uint64_t tag;
  };
  // Built once for each class C, so later lookups skip the tag. The key holds a reference, so
  // component_name must return a string that lives on, as the static ones below do.
  static const Key key{C::component_name(), _Cindral_CallInfo::name_tag(C::component_name())};
  _Cindral_CallInfo::Component* found = info->find(key.name, key.tag);
  return found != nullptr ? static_cast<C*>(found->cast(class_id())) : nullptr;
}

template <class C>
C* _Cindral_CallComponent<C>::find_or_create(_Cindral_CallInfo* info) {
  if (info == nullptr) return nullptr;
  if (C* found = find(info)) return found;
  C* made = new (std::nothrow) C(1);
  if (made == nullptr) return nullptr;
  // add also fails when the name is taken by a component that cast did not accept as a C.
  if (!info->add(C::component_name(), made, 1)) {
    delete made;
    return nullptr;
  }
  return made;
}

template <class C>
_Cindral_CallInfo::Component* _Cindral_CallComponent<C>::clone() const {
  return new (std::nothrow) C(static_cast<const C&>(*this));
}

// The template bodies are in this source file, so a new component class needs its own
// instantiation here to link.
template class _Cindral_CallComponent<_Cindral_CallException>;
template class _Cindral_CallComponent<_Cindral_CallDuration>;
template class _Cindral_CallComponent<_Cindral_BindingPolicy>;

const _Cindral_String& _Cindral_CallException::component_name() {
  static const _Cindral_String name("CallException");
  return name;
}

_Cindral_CallException::_Cindral_CallException(const _Cindral_CallException& other)
    : _Cindral_CallComponent(other),
      list_(other.list_),
      exception_(other.exception_ != nullptr ? other.exception_->clone().object() : nullptr) {}

void _Cindral_CallException::set_exception(_Cindral_TxType* value, int32_t mode) {
  // Without this return, adopting the exception already held would destroy it in clear and then
  // keep a dangling pointer.
  if (value != nullptr && value == exception_) return;
  _Cindral_TxType* kept = nullptr;
  // Cloned before clear, so a value that lives inside the old exception can still be copied.
  if (value != nullptr && (mode == CINDRAL_COPY || mode == CINDRAL_BORROW)) kept = value->clone().object();
  if (value != nullptr && mode == CINDRAL_ADOPT) kept = value;
  clear();
  exception_ = kept;
}

void _Cindral_CallException::clear() {
  _Cindral_TxType::destroy(exception_);
  exception_ = nullptr;
}

_Cindral_TxType* _Cindral_CallException::create_exception(const _Cindral_String& repository_id,
                                                         uint32_t reply_status) const {
  if (reply_status == 2) return _Cindral_SystemException::_create(repository_id).object();
  return list_ != nullptr ? list_->create_exception_value(repository_id) : nullptr;
}

const _Cindral_String& _Cindral_CallDuration::component_name() {
  static const _Cindral_String name("CallDuration");
  return name;
}

int32_t _Cindral_CallDuration::is_oneway(const _Cindral_CallInfo* info) {
  const _Cindral_CallDuration* duration = find(info);
  return duration != nullptr ? duration->oneway : 0;
}

const _Cindral_String& _Cindral_BindingPolicy::component_name() {
  static const _Cindral_String name("BindingPolicy");
  return name;
}
