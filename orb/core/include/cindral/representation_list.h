// Representation lists map the repository ids of user exceptions to the
// representations that make their values, so that an exception reply can be
// turned into a value. A list may ask a parent list what it does not know.
#pragma once
#include "cindral/ms_seq.h"
#include "cindral/representation.h"
#include "cindral/string.h"
#include "cindral/value_holder.h"

class _Cindral_RepresentationList {
 public:
  virtual ~_Cindral_RepresentationList() = default;

  // A new value for the repository id, in a holder that owns it; empty when
  // the id is unknown.
  virtual _Cindral_ValueHolder create_value(const _Cindral_String& repository_id) const = 0;
  // The value object made for the id, owned by the caller; null when the id
  // is unknown or its value is not an object.
  virtual _Cindral_TxType* create_exception_value(const _Cindral_String& repository_id) const;
};

class _VEK_RepresentationList : public _Cindral_RepresentationList {
 public:
  struct TaggedRep {
    _Cindral_String repository_id;
    _Cindral_Representation representation;
  };

  _VEK_RepresentationList() = default;
  // Mode 1: a copy of the other list's entries, with its parent as parent;
  // any other mode: no entries of its own, with the other list as parent.
  _VEK_RepresentationList(const _VEK_RepresentationList& other, int32_t mode);

  // The process-wide list; every stub's list asks it last.
  static _VEK_RepresentationList& instance();

  _Cindral_ValueHolder create_value(const _Cindral_String& repository_id) const override;
  // The representation of the first entry for the id here, else the parent's; null when none.
  const _Cindral_Representation* find(const _Cindral_String& repository_id) const;
  // false when the entry could not be stored.
  bool add(const _Cindral_String& repository_id, const _Cindral_Representation& representation);
  void clear();

 private:
  MS_Seq<TaggedRep> entries_;
  const _VEK_RepresentationList* parent_ = nullptr;
};
