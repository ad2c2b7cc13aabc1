// Sizes and positions in logical or physical pixels; physical = logical x scale factor.
import { SERIALIZE_TO_IPC_FN } from './core.js';

export class LogicalSize {
  type = 'Logical';

  constructor(width, height) {
    if (typeof width === 'object' && width !== null) ({ width, height } = width);
    this.width = width;
    this.height = height;
  }

  toLogical() {
    return this;
  }

  toPhysical(scaleFactor) {
    return new PhysicalSize(this.width * scaleFactor, this.height * scaleFactor);
  }

  [SERIALIZE_TO_IPC_FN]() {
    return { Logical: { width: this.width, height: this.height } };
  }

  toJSON() {
    return this[SERIALIZE_TO_IPC_FN]();
  }
}

export class PhysicalSize {
  type = 'Physical';

  constructor(width, height) {
    if (typeof width === 'object' && width !== null) ({ width, height } = width);
    this.width = width;
    this.height = height;
  }

  toLogical(scaleFactor) {
    return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor);
  }

  toPhysical() {
    return this;
  }

  [SERIALIZE_TO_IPC_FN]() {
    return { Physical: { width: this.width, height: this.height } };
  }

  toJSON() {
    return this[SERIALIZE_TO_IPC_FN]();
  }
}

// Either kind of size.
export class Size {
  constructor(size) {
    this.size = size;
  }

  toLogical(scaleFactor) {
    return this.size instanceof LogicalSize ? this.size : this.size.toLogical(scaleFactor);
  }

  toPhysical(scaleFactor) {
    return this.size instanceof PhysicalSize ? this.size : this.size.toPhysical(scaleFactor);
  }

  [SERIALIZE_TO_IPC_FN]() {
    return { [this.size.type]: { width: this.size.width, height: this.size.height } };
  }

  toJSON() {
    return this[SERIALIZE_TO_IPC_FN]();
  }
}

export class LogicalPosition {
  type = 'Logical';

  constructor(x, y) {
    if (typeof x === 'object' && x !== null) ({ x, y } = x);
    this.x = x;
    this.y = y;
  }

  toLogical() {
    return this;
  }

  toPhysical(scaleFactor) {
    return new PhysicalPosition(this.x * scaleFactor, this.y * scaleFactor);
  }

  [SERIALIZE_TO_IPC_FN]() {
    return { Logical: { x: this.x, y: this.y } };
  }

  toJSON() {
    return this[SERIALIZE_TO_IPC_FN]();
  }
}

export class PhysicalPosition {
  type = 'Physical';

  constructor(x, y) {
    if (typeof x === 'object' && x !== null) ({ x, y } = x);
    this.x = x;
    this.y = y;
  }

  toLogical(scaleFactor) {
    return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor);
  }

  toPhysical() {
    return this;
  }

  [SERIALIZE_TO_IPC_FN]() {
    return { Physical: { x: this.x, y: this.y } };
  }

  toJSON() {
    return this[SERIALIZE_TO_IPC_FN]();
  }
}

// Either kind of position.
export class Position {
  constructor(position) {
    this.position = position;
  }

  toLogical(scaleFactor) {
    return this.position instanceof LogicalPosition ? this.position : this.position.toLogical(scaleFactor);
  }

  toPhysical(scaleFactor) {
    return this.position instanceof PhysicalPosition ? this.position : this.position.toPhysical(scaleFactor);
  }

  [SERIALIZE_TO_IPC_FN]() {
    return { [this.position.type]: { x: this.position.x, y: this.position.y } };
  }

  toJSON() {
    return this[SERIALIZE_TO_IPC_FN]();
  }
}

// The argument form of a size or position given as a class instance or as {type, ...}.
export function sizeArgument(size) {
  if (size === null || size === undefined) return size;
  if (typeof size[SERIALIZE_TO_IPC_FN] === 'function') return size[SERIALIZE_TO_IPC_FN]();
  return { [size.type || 'Logical']: { width: size.width, height: size.height } };
}

export function positionArgument(position) {
  if (position === null || position === undefined) return position;
  if (typeof position[SERIALIZE_TO_IPC_FN] === 'function') return position[SERIALIZE_TO_IPC_FN]();
  return { [position.type || 'Logical']: { x: position.x, y: position.y } };
}
