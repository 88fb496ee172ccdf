/*
 * Defines the global timeline variables and the values they start with.
 */
#include "scene/timeline.h"

int FPS = 30;
int maxframes = 500;
int frame = 0;
float tuniversal = 0.0f;
uint8_t sim_state = 0;
