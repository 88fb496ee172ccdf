Corvane help texts, tooltips and tips of the day.
Each entry starts with its control or parameter id on a line of its own;
a line starting with @ is its title, the other lines are its text.

200
@Tip of the day
Press A to start or stop the simulation and E to reset it. The simulation control under the node panel does the same with its buttons.
198
@Tip of the day
Move through the frames with the arrow keys: Left and Right step one frame, Down goes to frame 0, Ctrl+Up to the last simulated frame and Ctrl+Right plays the cached frames.
199
@Tip of the day
With a node selected, Shift+Left and Shift+Right jump between its key frames.
201
@Tip of the day
Export Central (Tools menu) lists every emitter and mesh that writes files each frame. Check a row to write its binary cache, and press Scan to let the time slider reach particle files already on disk.
202
@Tip of the day
Switch the automatic scene backup on in the Scene backup section of the settings page. Backups are written every few minutes or frames and cycle through the number of files you choose.
203
@Tip of the day
Hold Ctrl to select nodes while you are in move, rotate or scale mode; releasing Ctrl brings the mode back.
204
@Tip of the day
Press W to show a single viewport and W again to go back to your layout. Alt+D turns the drawing of the main graphic window off, which speeds up long runs.
205
@Tip of the day
The particles-only button runs the fluids without the rigid bodies: use it to try fluid settings quickly before a full simulation.
206
@Tip of the day
Press F1 to open the context help window. It follows the parameter or control you ask about, so it can stay open while you work.
207
@Tip of the day
Update SD scene (Ctrl+U) reads a scene-data file again after you exported it anew from your 3D package. Corvane also looks for a changed file each time you come back to its window.
212
@Tip of the day
Clean data folders (Tools menu) removes the particle, mesh and dynamics files of the current project, so that the next run starts from an empty cache.
215
@Tip of the day
A click on the status line at the bottom of the window shows or hides the messages window with the whole log. Its console runs every command that ends with a semicolon when you press Ctrl+Enter.
216
@Tip of the day
Ctrl+Z undoes the last change of a value, a transform or a deletion; Ctrl+Y redoes it.
217
@Tip of the day
Recent Workspaces in the File menu opens again the last ten scenes you loaded or saved.

1590
@First frame
Go to frame 0.
1589
@Previous frame
Go back one frame.
1586
@Play
Play the cached frames; click again to stop.
1588
@Next frame
Go forward one frame.
1587
@Last simulated frame
Go to the last simulated frame, or to the last frame of the scene when nothing has been simulated yet.
1540
@Transform X
First component of the selection's position, rotation or scale, following the edit mode.
1541
@Transform Y
Second component of the selection's position, rotation or scale, following the edit mode.
1542
@Transform Z
Third component of the selection's position, rotation or scale, following the edit mode.
1597
@Nudge
Changes the value on its left by 0.1.
1598
@Nudge
Changes the value on its left by 0.1.
1599
@Nudge
Changes the value on its left by 0.1.
1550
@Status line
The last message. Click it to show or hide the messages window.
1553
@Start simulation (only particles)
Start simulation (only particles)
5176
@Start simulation
Start simulation
5179
@Reset simulation
Reset simulation
5074
@Frame
The current frame. Type a frame number from 0 to the last frame to go there.
5132
@Progress
How far the current frame has got.

5394
@New Project
Start a new scene in a new project.
5386
@Open Project
Open a scene file.
5387
@Save Project
Save the scene.
5584
@Import SD Scene
Import the objects and the animation of a scene-data (.sd) file.
191
@Local axes
Move and rotate nodes in the selected node's own axes.
186
@Select
Choose the selection from a list of the scene's nodes.
5013
@Select mode
Pick nodes in the viewports (key C).
5077
@Move element
Move the selection (key M).
5008
@Rotate element
Rotate the selection (key R).
5117
@Scale element
Scale the selection (key S).
5020
@X axis
Constrain moves and rotations to the X axis; together with another axis, to their plane.
5022
@Y axis
Constrain moves and rotations to the Y axis; together with another axis, to their plane.
5024
@Z axis
Constrain moves and rotations to the Z axis; together with another axis, to their plane.
5382
@Scene Tree
Show the links between the nodes of the scene.
5429
@Export Central
List and switch the per-frame file output of every emitter, mesh and object.
5026
@Help mode
Click here, then on a control, to read its help.

5378
@Show message window
Show the messages window with the log and the command console.
5455
@Main graphic window
Turn on/off the main graphic window
5085
@Save image seq?
Write a picture of the active viewport at every simulated frame, as an image sequence or as a movie.
5103
@Sequence
Choose the folder, the name and the kind (TGA, JPEG or AVI movie) of the image sequence. Without one the pictures go to the preview folder of the project.
5105
@FPS output
Frames per second of the output. A frame lasts one second divided by this number.
5133
@Frame End
The last frame of the simulation.
219
@Notify
Tell someone how the run goes, by a network message or by e-mail, every few frames and at its end.
244
@notify options
Where the notification goes: host name, mail server and address, the snapshot and the frame step.
174
@Num Processors
Processors of this computer.
175
@Num Threads #
Threads the fluid simulation works with (1 to 32). More threads than processors slow the run down.
223
@Time step
Adaptive steps follow the particles' speed between the minimum and the maximum number of substeps; fixed steps divide every frame into the same number of substeps.
5436
@MIN substeps #
Fewest substeps of a frame: sets the largest time step.
5437
@MAX substeps #
Most substeps of a frame: sets the smallest time step.
40157
@Compress param
How strongly the adaptive time step reacts to the compression of the fluid (100 by default).
222
@Substeps #
Substeps of every frame with a fixed time step.
194
@default
Back to the default values of this section.
195
@Energy threshold
Rigid bodies whose energy stays below this value come to rest.
5482
@Auto backup?
Save a copy of the scene automatically. The scene must have been saved under a name first.
210
@Mode
Count the time between backups in minutes or in simulated frames.
5485
@Every #
Minutes or frames between two backups.
167
@Number of files
Backups cycle through this many files, named after the scene with _backup_ and a number.
5210
@Display at frames
While a simulation runs, redraw the viewports only when a frame is complete.
1537
@Particle detail (%)
Share of the particles drawn in the viewports (1 to 100).
209
@Display info
Write node information in the viewports: for no node, for all nodes or for the selected ones.
218
@Play loop
Playback starts again at frame 0 after the last cached frame.
286
@Screen texture
A background picture for the viewports (TGA, BMP or JPEG). Cancel the file dialog to remove it.
261
@File cache (MB)
Size of the buffer that particle files are read and written through (10 to 1000 MB).
289
@Purge memory
Free the memory pools of every fluid while no run is active.

5153
@Delete emitter
Delete the selected emitters.
5260
@Delete particles by selection
Delete particles by selection
5434
@Particle display properties
Particle display properties
5156
@Particle destruction parameters
Particle destruction parameters
5100
@Fluid info
Name and description of the fluid.
5157
@Load fluid material
Load fluid material
5158
@Save fluid material
Save fluid material
5138
@Delete daemon
Delete the selected daemons.
5222
@Create a new mesh
Create a new mesh
5223
@Delete mesh
Delete mesh
158
@Insert fluids
Insert the selected fluids into the current mesh.
5553
@Build meshes
Build the meshes of the current frame.
190
@Mesh build
Switch the building of meshes on or off.
154
@Emitters
Show or hide the emitters in the viewport.
5034
@Axes
Show or hide the axes in the viewport.
5036
@Daemons
Show or hide the daemons in the viewport.
5035
@Info
Show or hide the node information in the viewports.
159
@Link to
Link the selected nodes to a node you choose.
301
@Add group
Make a group of the particles just picked in the viewport.
5413
@Selection
The current particle group.
260
@Freeze/Follow
The particles of the group stay where they are while this is on.
302
@Del group
Delete the current particle group; its particles stay.
5120
@New curve
New curve
5122
@Open curve
Open curve
5126
@Save curve
Save curve
5486
@Fit view
Fit view to spline boundaries
