// Films, series and search: the pure rules behind the VOD catalogues, their details pages and the
// search screen.

export * from './text';
export * from './cards';
export * from './details';
export * from './seasons';
export * from './grid';
export * from './search';
