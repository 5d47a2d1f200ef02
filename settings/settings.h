// The stored sound setting: read once at start-up, written once by the exit command.
#pragma once

void LoadSoundSetting();
void SaveSoundSetting();
