#pragma once
// The scene differs from its file: every edit of the scene marks it, from
// whichever thread (the parameter lists and their undo, the transforms, the
// console, the settings); only a new scene, a scene read whole and a save
// clear it.

namespace cv {

void MarkSceneModified();
void ClearSceneModified();
bool SceneModified();

}  // namespace cv
