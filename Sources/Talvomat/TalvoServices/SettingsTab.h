#pragma once

/// The settings window's four tabs, in their order: the window shows them,
/// the menus and the commands ask for one.
enum class SettingsTab { Wyglad, Terminal, Powiadomienia, Skroty };
