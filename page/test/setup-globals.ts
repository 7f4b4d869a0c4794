import settings from '../../settings.json';
(globalThis as unknown as { __OVZ_BUILD_SETTINGS__: unknown }).__OVZ_BUILD_SETTINGS__ = settings;
