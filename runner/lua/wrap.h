// The script's types and globals, one file each (wrap_<name>.cpp): each keeps its
// functions in luaL_Reg tables and has one opening function, called once as the scene
// starts, that makes its metatables and pushes what becomes its global (if any).
//
// A new type or global of the script gets a file of its own and a line here and in
// openLibraries (scene.cpp).
#pragma once

#include <lua.hpp>

#include "host/host.h"
#include "runner/scene/scene_state.h"

namespace runner {

// wrap_registered.cpp: the metatable of every type the module registers; pushes nothing.
int luaopen_registered(lua_State* L);
// Pushes window:<Control>{...} for a control type the module registers (for the Window
// type's methods).
void pushControlConstructor(lua_State* L, const host::TypeInfo& control);

// wrap_picture.cpp: the Picture and Graphics metatables; pushes the Picture table.
int luaopen_picture(lua_State* L);
// wrap_picture_transforms.cpp: pic:flipped, pic:rotated, pic:scaled into the Picture
// methods at index methods, Picture.sheet into the table at index functions.
void addPictureTransforms(lua_State* L, int methods, int functions);
// A picture at index is drawn on: what was made from it, and its own place among what was
// made from another, are dropped.
void forgetTransformsOf(lua_State* L, int index);

// wrap_window.cpp: the Window metatable; pushes the Window table (Window{...}).
int luaopen_window(lua_State* L);

// wrap_host.cpp: pushes the host table; pushes the Key table.
int luaopen_host(lua_State* L);
int luaopen_key(lua_State* L);
// wrap_sound.cpp: the Sound and Music metatables; push the Sound and the Music table.
int luaopen_sound(lua_State* L);
int luaopen_music(lua_State* L);

// runner/map/wrap_map.cpp: the Map metatable; pushes the Map table (Map.load).
int luaopen_map(lua_State* L);

// wrap_animation.cpp: sprite:play and sprite:stop into the members table at index (of the
// Sprite type); every playing animation moved on by one frame of the control's
// FrameSpeed, at each frame before the script's handler.
void addSpriteMethods(lua_State* L, int members);
void advanceAnimations(lua_State* L, Scene::State& s, HostRef control);

// The fields of host that change as the scene runs, set at every frame event.
void refreshHostFields(lua_State* L, const Scene::State& s);

}  // namespace runner
