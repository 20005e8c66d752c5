// The call info: a small named list of counted components that the broker's
// layers look up by name. "CallException" holds the pending exception and
// the list that decodes user exceptions, "CallDuration" a time limit and the
// oneway flag, "BindingPolicy" the rebind flag. A call info and its
// components belong to one thread at a time.
#pragma once
#include "cindral/string.h"
#include "cindral/tx_type.h"

#include <cstdint>
#include <memory>

class _Cindral_RepresentationList;

class _Cindral_CallInfo {
 public:
  class Component {
   public:
    virtual ~Component() = default;
    Component& operator=(const Component&) = delete;

    // A new component with the same settings (owned flag set), or null.
    virtual Component* clone() const = 0;
    virtual void* cast(_Cindral_ClassId) { return nullptr; }

    void retain() { ++count_; }
    // The last release deletes an owned component.
    void release();
    int32_t references() const { return count_; }

   protected:
    // owned: the component deletes itself when its last reference goes.
    explicit Component(int32_t owned) : owned_(owned) {}
    // A copy is a component of its own: owned, and no references yet.
    Component(const Component&) : owned_(1) {}

   private:
    int32_t owned_;
    int32_t count_ = 0;
  };

  _Cindral_CallInfo() = default;
  virtual ~_Cindral_CallInfo();
  _Cindral_CallInfo(const _Cindral_CallInfo&) = delete;
  _Cindral_CallInfo& operator=(const _Cindral_CallInfo&) = delete;

  // The component registered under the name, or null.
  virtual Component* find(const _Cindral_String& name) const;
  // Registers the component (handed_over 1) or a clone of it (0), retained;
  // false for null, a name already registered, or a failed clone.
  virtual bool add(const _Cindral_String& name, Component* component, int32_t handed_over);
  // Unregisters and releases that one entry; false when there was none.
  virtual bool remove(const _Cindral_String& name);

 private:
  // The components' own look-ups take their name's tag once per process.
  template <class C>
  friend class _Cindral_CallComponent;

  // The length and first character of a name, so that most misses take no
  // string compare; 0 (compare in full) when there are no characters.
  static uint64_t name_tag(const _Cindral_String& name);
  // The entry for a name whose tag is `tag`.
  Component* find(const _Cindral_String& name, uint64_t tag) const;

  struct Entry {
    // Registered under `other`, whose tag is `other_tag`.
    bool has_name(const _Cindral_String& other, uint64_t other_tag) const {
      if (tag != 0 && other_tag != 0 && tag != other_tag) return false;
      return name == other;
    }

    _Cindral_String name;
    uint64_t tag;  // name_tag(name)
    Component* component;
    std::unique_ptr<Entry> next;
  };
  std::unique_ptr<Entry> head_;  // newest first
};

// What every kind of component C has: it is found by its name (C::component_name).
template <class C>
class _Cindral_CallComponent : public _Cindral_CallInfo::Component {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<C>(); }

  static C* find(const _Cindral_CallInfo* info);
  // Made (owned) and added when missing; null when it cannot be made.
  static C* find_or_create(_Cindral_CallInfo* info);

  // A copy of the settings: C's copy constructor says what travels.
  Component* clone() const override;
  void* cast(_Cindral_ClassId id) override { return id == class_id() ? static_cast<C*>(this) : nullptr; }

 protected:
  using Component::Component;
};

// The pending exception of a call, owned here.
class _Cindral_CallException : public _Cindral_CallComponent<_Cindral_CallException> {
 public:
  static const _Cindral_String& component_name();  // "CallException"

  explicit _Cindral_CallException(int32_t owned) : _Cindral_CallComponent(owned) {}
  // Carries the list and a clone of the pending exception, never the same object.
  _Cindral_CallException(const _Cindral_CallException& other);
  _Cindral_CallException& operator=(const _Cindral_CallException&) = delete;
  ~_Cindral_CallException() override { clear(); }

  // Replaces the pending exception: mode 0 or 2 keeps a clone, 1 the value
  // itself, any other mode nothing. The value already pending changes nothing.
  void set_exception(_Cindral_TxType* value, int32_t mode);
  void clear();
  _Cindral_TxType* exception() const { return exception_; }

  // The list that turns repository ids of user exceptions into values; not owned.
  _Cindral_RepresentationList* representation_list() const { return list_; }
  void set_representation_list(_Cindral_RepresentationList* list) { list_ = list; }
  // A new empty exception for a reply: by kind for status 2 (system), else
  // through the representation list; null when the id is unknown.
  _Cindral_TxType* create_exception(const _Cindral_String& repository_id, uint32_t reply_status) const;

 private:
  _Cindral_RepresentationList* list_ = nullptr;
  _Cindral_TxType* exception_ = nullptr;
};

class _Cindral_CallDuration : public _Cindral_CallComponent<_Cindral_CallDuration> {
 public:
  static const _Cindral_String& component_name();  // "CallDuration"

  explicit _Cindral_CallDuration(int32_t owned) : _Cindral_CallComponent(owned) {}

  // The oneway flag; 0 without the component.
  static int32_t is_oneway(const _Cindral_CallInfo* info);

  uint32_t seconds = 0;
  uint32_t fraction = 0;  // 100000 per second
  int32_t oneway = 0;     // 1: send without awaiting a reply
};

class _Cindral_BindingPolicy : public _Cindral_CallComponent<_Cindral_BindingPolicy> {
 public:
  static const _Cindral_String& component_name();  // "BindingPolicy"

  explicit _Cindral_BindingPolicy(int32_t owned) : _Cindral_CallComponent(owned) {}

  // 1: rebind and retry once after a system exception that left the request unsent.
  int32_t rebind = 0;
};
